/*
 * Builds an ffmpeg command line from a TestMovie and runs it to write an MP4 fixture. The picture
 * input is lavfi's testsrc2 pattern, or a solid blue colour with a red box filter over its top
 * half. A lavfi sine input is added, together with its AAC options after the video options, only
 * when sample_rate is positive.
 */
#include "support/movie_builder.hpp"

#include "support/run_program.hpp"

#include <vector>

namespace kest::test {

std::string write_test_movie(const std::filesystem::path& file, const TestMovie& movie) {
    // The defaults give "64x48". Duration comes from std::to_string, so 1.0 becomes "1.000000",
    // which ffmpeg reads as seconds.
    const std::string size = std::to_string(movie.width) + "x" + std::to_string(movie.height);
    const std::string duration = std::to_string(movie.seconds);
    const std::string picture =
        movie.split_colours ? "color=c=blue:size=" + size + ":rate=" + movie.rate + ":duration=" + duration
                            : "testsrc2=size=" + size + ":rate=" + movie.rate + ":duration=" + duration;
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", picture};
    if (movie.sample_rate > 0) {
        argv.insert(argv.end(), {"-f", "lavfi", "-i",
                                 "sine=frequency=440:sample_rate=" + std::to_string(movie.sample_rate) +
                                     ":duration=" + duration});
    }
    if (movie.split_colours) argv.insert(argv.end(), {"-vf", "drawbox=x=0:y=0:w=iw:h=ih/2:color=red:t=fill"});
    argv.insert(argv.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    if (movie.sample_rate > 0) {
        argv.insert(argv.end(), {"-c:a", "aac", "-ac", std::to_string(movie.channels)});
    }
    argv.push_back(file.string());
    const ProgramResult result = run_program(argv);
    // An empty string means success. A failed run with no output still returns a non-empty
    // message, so it cannot be mistaken for success.
    return result.exit_code == 0 ? std::string() : result.output.empty() ? "ffmpeg failed" : result.output;
}

}  // namespace kest::test

#pragma once
// MP4 fixtures made with the ffmpeg program, as the importer's movie conversion writes them
// (H.264 picture, AAC sound). Needs ffmpeg on PATH; callers skip when it is missing.

#include <filesystem>
#include <string>

namespace kest::test {

struct TestMovie {
    int width = 64;
    int height = 48;
    std::string rate = "30000/1001";
    double seconds = 1.0;
    // A 440 Hz sine sound track at this rate; 0 makes a silent (video-only) movie.
    int sample_rate = 44100;
    int channels = 1;
    // The picture: ffmpeg's moving test pattern, or a still picture whose top half is red and
    // bottom half blue (to see which way up frames arrive).
    bool split_colours = false;
};

// Writes the movie and returns the ffmpeg output on failure (empty on success).
std::string write_test_movie(const std::filesystem::path& file, const TestMovie& movie);

}  // namespace kest::test

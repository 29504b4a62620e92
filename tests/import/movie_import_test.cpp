/*
 * Checks movie import: which PSS paths belong to a language and what output path each one maps to.
 * It also covers the rewriting of album arguments that name movies, and a conversion run that uses
 * a shell script in place of ffmpeg. The script treats its last argument as the output and creates
 * it empty, so no real encoder is needed. An empty PSS yields a warning, and the movie after it is
 * still converted.
 */
#include "import/movie_import.hpp"

#include <gtest/gtest.h>

#include "import/folder_source.hpp"
#include "support/error_of.hpp"
#include "support/fake_program.hpp"
#include "support/log_capture.hpp"
#include "support/temp_root.hpp"

namespace kest::convert {
namespace {

namespace fs = std::filesystem;

TEST(MovieImport, MoviesOfTheLanguageAndWhereTheyGo) {
    struct Case {
        const char* path;
        bool matches;
        const char* output;
    };
    // The requested language's folder is dropped from the output. Another language's folder, such
    // as EN, fails the match and stays in the path. Everything up to MOOVS or MOVIE is stripped,
    // while other folders such as DATA are kept. Backslashes, case and ';1' are normalised, so
    // e.pss;1 becomes E.mp4.
    const Case cases[] = {
        {"PROJECTS/MOOVS/US/OP.PSS", true, "OP.mp4"},
        {"PROJECTS/MOOVS/EN/OP.PSS", false, "EN/OP.mp4"},
        {"PROJECTS/MOOVS/OP2.PSS", true, "OP2.mp4"},
        {"PROJECTS/MOOVS/EXTRA/A.PSS", true, "EXTRA/A.mp4"},
        {"MOOVS/SUB/B.PSS", true, "SUB/B.mp4"},
        {"DATA/C.PSS", true, "DATA/C.mp4"},
        {"X/MOVIE/D.PSS", true, "D.mp4"},
        {"projects\\moovs\\us\\e.pss;1", true, "E.mp4"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(movie_matches_language(c.path, "us"), c.matches) << c.path;
        EXPECT_EQ(movie_output_path(c.path, "us"), fs::path(c.output)) << c.path;
    }
    // The language code need not equal the folder name: ja matches JP, and DE matches GR.
    EXPECT_TRUE(movie_matches_language("PROJECTS/MOOVS/JP/OP.PSS", "ja"));
    EXPECT_TRUE(movie_matches_language("PROJECTS/MOOVS/GR/OP.PSS", "DE"));
    // A folder or file name that is not printable text names no output; the error shows it
    // printable. Printable names in other scripts are kept as they are.
    EXPECT_EQ(test::error_of([] { movie_output_path("MOOVS/\x1b[31m/B.PSS", "us"); }),
              "\"?[31M\" cannot name an output file or folder");
    EXPECT_EQ(test::error_of([] { movie_output_path("MOOVS/B\xff\xc2\x9b.PSS", "us"); }),
              "\"B??.mp4\" cannot name an output file or folder");
    EXPECT_EQ(movie_output_path("MOOVS/\xe6\x97\xa5/\xc3\xa9.PSS", "us"), fs::path("\xe6\x97\xa5/\xc3\xa9.mp4"));
}

TEST(MovieImport, AlbumArgumentsNameTheConvertedFile) {
    gamedata::AlbumPageMap album;
    album[1].arguments = {"-m", "PROJECTS\\MOOVS\\US\\OP.PSS;1", "PROJECTS\\MOOVS\\EXTRA\\A.PSS", "op.pss",
                          "MOOVS/SUB/B.PSS", "ST01.CHC", "-c"};
    // Each movie argument, whether it has backslashes, ';1' or a lowercase bare name like op.pss,
    // becomes its output path under MOVIES/. ST01.CHC and the flags pass through unchanged.
    rewrite_album_movie_arguments(album);
    EXPECT_EQ(album[1].arguments, (std::vector<std::string>{"-m", "MOVIES/OP.mp4", "MOVIES/EXTRA/A.mp4", "MOVIES/OP.mp4",
                                                            "MOVIES/SUB/B.mp4", "ST01.CHC", "-c"}));
}

TEST(MovieImport, AFailingMovieIsAWarningAndTheNextOneFollows) {
    test::TempRoot root;
    root.write("disc/MOOVS/A.PSS", "");
    root.write("disc/MOOVS/B.PSS", "not really a movie");
    root.write("disc/MOOVS/C.TXT", "");
    const fs::path ffmpeg = test::write_script(root, "fake/ffmpeg", "for a; do out=\"$a\"; done\n: > \"$out\"\n");
    const FolderSource source(root.path() / "disc");
    const std::vector<GameSourceFile> files = source.list_files();
    std::vector<RuntimeBuildProgress> reports;
    BuildRuntimeOptions options;
    options.progress = [&](const RuntimeBuildProgress& report) { reports.push_back(report); };
    BuildRuntimeResult result;
    test::LogCapture log;
    // C.TXT is not a movie, and the empty A.PSS only adds a warning, so B.PSS is the one
    // conversion counted. A progress report comes for each PSS file, and the second one names B.
    EXPECT_EQ(convert_movies(source, files, root.path() / "US", ffmpeg, "US", options, result), 1u);
    EXPECT_EQ(result.warnings, std::vector<std::string>{"MOOVS/A.PSS: Cannot convert an empty PSS movie"});
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_FLOAT_EQ(reports[0].fraction, 0.76f);
    EXPECT_FLOAT_EQ(reports[1].fraction, 0.86f);
    EXPECT_EQ(reports[1].detail, "MOOVS/B.PSS");
    EXPECT_TRUE(fs::exists(root.path() / "US" / "MOVIES" / "B.mp4"));
    // An empty file list converts nothing and sends no further progress, as the unchanged report
    // count shows.
    EXPECT_EQ(convert_movies(source, {}, root.path() / "US", ffmpeg, "US", options, result), 0u);
    EXPECT_EQ(reports.size(), 2u);
}

}  // namespace
}  // namespace kest::convert

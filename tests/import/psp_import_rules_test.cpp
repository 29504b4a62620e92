// The handheld import's rules, one step at a time: names, where each GIM goes, which sound
// files form a bank and how package entries are named from the stage sequences.

#include <gtest/gtest.h>

#include <algorithm>

#include "import/folder_source.hpp"
#include "import/psp_audio_sources.hpp"
#include "import/psp_import.hpp"
#include "import/psp_interface_textures.hpp"
#include "import/psp_names.hpp"
#include "import/psp_stage_models.hpp"
#include "support/error_of.hpp"
#include "support/imported_tree_check.hpp"
#include "support/psp_disc_builder.hpp"
#include "support/temp_root.hpp"

namespace kest::convert {
namespace {

namespace fs = std::filesystem;
using test::error_of;

TEST(PspNames, StageFoldersLanguagesAndChartStems) {
    EXPECT_TRUE(is_psp_stage_folder("ST11"));
    // Each name rule is checked on its own, with no disc or files; error_of runs the lambda and
    // gives back the message of what it threw.
    for (const char* name : {"ST1", "ST111", "st11", "SX11", "ST1A"}) EXPECT_FALSE(is_psp_stage_folder(name)) << name;
    EXPECT_EQ(psp_stage_folder_to_stage("ST05"), "STAGE05");
    // A name that is no stage folder throws rather than giving an empty stage, so callers must
    // test it with is_psp_stage_folder first.
    EXPECT_EQ(error_of([] { psp_stage_folder_to_stage("MENU"); }), "Invalid PSP stage directory: MENU");
    // The stage comes from the file name alone, whatever folders come before it. "ST1.GIM" has one
    // digit where two are needed, so it gives the empty string.
    EXPECT_EQ(psp_stage_of_texture_name("TEX/E/ST11_HUD.GIM"), "STAGE11");
    EXPECT_EQ(psp_stage_of_texture_name("ST1.GIM"), "");
    // Codes match in either case and several codes share a letter: JP and ja give J, KO and KR
    // give K, US and USA give E, and de gives G.
    for (const auto& [code, letter] : std::vector<std::pair<const char*, const char*>>{
             {"JP", "J"}, {"ja", "J"}, {"FR", "F"}, {"de", "G"}, {"KO", "K"}, {"KR", "K"}, {"US", "E"}, {"USA", "E"}}) {
        EXPECT_EQ(psp_language_letter(code), letter) << code;
    }
    // A stem of "ST", two characters and one of N, H or E gets an underscore before that letter
    // and is upper-cased. "STxxE" shows the two characters need not be digits. A stem with no
    // letter, with X, or with two letters passes through unchanged.
    for (const auto& [stem, chart] : std::vector<std::pair<const char*, const char*>>{
             {"ST05N", "ST05_N"}, {"st03h", "ST03_H"}, {"STxxE", "STXX_E"}, {"ST05", "ST05"}, {"ST05X", "ST05X"},
             {"ST05NN", "ST05NN"}}) {
        EXPECT_EQ(psp_chart_json_stem(stem), chart) << stem;
    }
    // Unlike folder names, model names are read in either case, so "st12xg01.gmo" still gives
    // STAGE12; the shorter "ST12X.GMO" gives no stage.
    EXPECT_EQ(psp_stage_of_model_name("MDL/CHR/st12xg01.gmo"), "STAGE12");
    EXPECT_EQ(psp_stage_of_model_name("ST12X.GMO"), "");
}

TEST(PspTextures, PlacementFollowsFolderAndName) {
    // An empty output stands for no placement. In the language folder, RADER and SOMKE go to
    // UI/STAGE and stage images go by suffix (EFF2 to EFFECTS, GAUGE to HUD). COLLECT drops the
    // folders between it and the file, while INTRO keeps them. GMO drops every folder, and ANIM
    // keeps them but places only the ST12 case here. Names with a second dot are refused except
    // under GMO.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"TEX/E/RADER.GIM", "UI/STAGE/RADER.png"},
        {"TEX/E/SOMKE.GIM", "UI/STAGE/SOMKE.png"},
        {"TEX/E/ST11_EFF2.GIM", "STAGE11/TEXTURES/EFFECTS/ST11_EFF2.png"},
        {"TEX/E/ST11_GAUGE.GIM", "STAGE11/TEXTURES/HUD/ST11_GAUGE.png"},
        {"TEX/E/ST03_GAUGE.GIM", "STAGE03/TEXTURES/HUD/ST03_GAUGE.png"},
        {"TEX/E/OTHER.GIM", ""},
        {"TEX/E/GOVR/BG.GIM", "UI/GAMEOVER/BG.png"},
        {"TEX/E/MENU/COLLECT/A/B.GIM", "UI/COLLECTION/COLLECT/B.png"},
        {"TEX/E/MENU/CLCT_MSG.GIM", "UI/COLLECTION/CLCT_MSG.png"},
        {"TEX/E/MENU/NOMISS.GIM", "UI/RESULT/NOMISS.png"},
        {"TEX/E/MENU/ST12_RSLT.GIM", "STAGE12/TEXTURES/RESULT/ST12_RSLT.png"},
        {"TEX/E/MENU/BONUS_RSLT.GIM", ""},
        {"TEX/E/MENU/LOAD/NOW_ST12.GIM", "STAGE12/TEXTURES/LOADING/NOW_ST12.png"},
        {"TEX/E/MENU/LOAD/NOW.GIM", "UI/LOADING/NOW.png"},
        {"TEX/E/MENU/LOAD/STAR_ST12.GIM", "UI/LOADING/STAR_ST12.png"},
        {"TEX/E/MENU/OTHER.GIM", ""},
        {"TEX/E/CAPTION/ST11_A.GIM", "STAGE11/TEXTURES/CAPTION/ST11_A.png"},
        {"TEX/E/INTRO/X/Y.GIM", "UI/INTRO/X/Y.png"},
        {"TEX/E/ELSE/Y.GIM", ""},
        {"TEX/GMO/A/B/C.GIM", "COMMON/TEXTURES/GMO/C.png"},
        {"TEX/ANIM/ST12/FIRE/F01.GIM", "STAGE12/TEXTURES/ANIM/FIRE/F01.png"},
        {"TEX/ANIM/ST05/F01.GIM", ""},
        {"TEX/ANIM/F01.GIM", ""},
        {"TEX/J/RADER.GIM", ""},
        {"TEX/E/A.B.GIM", ""},
        {"TEX/E/MENU/A.B.GIM", ""},
        {"TEX/GMO/A.B.GIM", "COMMON/TEXTURES/GMO/A.B.png"},
        {"OTHER/RADER.GIM", ""},
    };
    // Each path gets the "DATA" prefix the call is told to strip, and US makes E the language
    // folder, which is why TEX/J/RADER.GIM is unplaced; value_or turns no placement into the empty
    // string.
    for (const auto& [path, output] : cases) {
        EXPECT_EQ(psp_texture_output("DATA/" + path, "DATA", "US").value_or(""), output) << path;
    }
    // The language code picks the letter folder, so the same file under J or F is placed once ja
    // or FR is passed.
    EXPECT_EQ(psp_texture_output("DATA/TEX/J/RADER.GIM", "DATA", "ja").value_or(""), "UI/STAGE/RADER.png");
    EXPECT_EQ(psp_texture_output("DATA/TEX/F/RADER.GIM", "DATA", "FR").value_or(""), "UI/STAGE/RADER.png");
}

// Only placed images inside the step's folders convert; progress counts every GIM.
TEST(PspTextures, OnlyPlacedImagesConvertAndReportTheirPlaceInTheWalk) {
    test::TempRoot root;
    // Sorted, RADER is the 6th of 10; its bytes are no GIM, so it fails.
    for (const char* name : {"A0", "A1", "A2", "A3", "A4", "RADER", "Z0", "Z1", "Z2", "ST03_GAUGE"}) {
        // Each file holds the single byte "x", so any image this step tries to convert fails as a
        // warning rather than writing an output file.
        root.write(std::string("disc/DATA/TEX/E/") + name + ".GIM", std::string_view("x"));
    }
    FolderSource source(root.path() / "disc");
    std::vector<RuntimeBuildProgress> reports;
    BuildRuntimeOptions options;
    // The callback keeps every report so their number and content can be checked after the call.
    options.progress = [&](const RuntimeBuildProgress& report) { reports.push_back(report); };
    BuildRuntimeResult result;
    const auto files = source.list_files();
    const std::uint64_t converted = convert_psp_interface_textures(source, files, "DATA", "US", root.path() / "US",
                                                                   fs::path(), options, result);
    EXPECT_EQ(converted, 0u);
    // ST03_GAUGE has a placement in the earlier table yet brings no report, so only RADER is
    // attempted by this step.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_FLOAT_EQ(reports[0].fraction, 0.19f);
    EXPECT_EQ(reports[0].detail, "DATA/TEX/E/RADER.GIM");
    ASSERT_EQ(result.warnings.size(), 1u);
    // rfind from position 0 matches only at the start, so this checks that the warning begins with
    // the path and ": ", whatever the decoder's message is.
    EXPECT_EQ(result.warnings[0].rfind("DATA/TEX/E/RADER.GIM: ", 0), 0u) << result.warnings[0];
    // A step that writes nothing leaves no language folder behind.
    EXPECT_FALSE(fs::exists(root.path() / "US"));
}

// A folder of the disc path that is not printable text names no output folder: the image is
// a warning that shows the name printable. A name in another script is kept as it is.
TEST(PspTextures, FoldersThatAreNotTextNameNoOutput) {
    test::TempRoot root;
    // A decodable GIM goes to all three paths, so only the folder name decides each outcome.
    const std::vector<std::uint8_t> gim = test::synthetic_gim();
    const std::string_view bytes(reinterpret_cast<const char*>(gim.data()), gim.size());
    // The folder name holds an ANSI colour escape, which is not printable text.
    root.write("disc/DATA/TEX/E/CAPTION/\x1b[31m/A.GIM", bytes);
    // These two bytes are not valid UTF-8.
    root.write("disc/DATA/TEX/ANIM/ST12/\xff\xfe/F.GIM", bytes);
    // These bytes are valid UTF-8, so this folder is kept.
    root.write("disc/DATA/TEX/E/CAPTION/\xe6\x97\xa5/B.GIM", bytes);
    FolderSource source(root.path() / "disc");
    BuildRuntimeResult result;
    const auto files = source.list_files();
    EXPECT_EQ(convert_psp_interface_textures(source, files, "DATA", "US", root.path() / "US", fs::path(), {}, result),
              1u);
    EXPECT_EQ(result.warnings, (std::vector<std::string>{
                                   "DATA/TEX/ANIM/ST12/?\?/F.GIM: \"??\" cannot name an output file or folder",
                                   "DATA/TEX/E/CAPTION/?[31M/A.GIM: \"?[31M\" cannot name an output file or folder"}));
    // B.GIM has no ST prefix, so it falls to UI/CAPTION and keeps its folder name byte for byte.
    EXPECT_EQ(test::tree_listing(root.path() / "US"), std::vector<std::string>{"UI/CAPTION/\xe6\x97\xa5/B.png"});
}

TEST(PspAudioSources, TheLanguageFolderComesFirstAndTheCommonOneFillsIn) {
    test::TempRoot root;
    for (const char* file : {"S/MSJ/BGM.AT3", "S/MSJ/ZZ.AT3", "S/MSE/bgm.snd", "S/MSE/EN.AT3", "S/MS/BGM.AT3",
                             "S/MS/SE01.AT3", "D/COLLECT/F/CHRCL03.AT3", "D/COLLECT/E/CHRCL03.AT3",
                             "D/COLLECT/E/CHRCL04.AT3", "D/COLLECT/E/TITLE.AT3"}) {
        // Each file's content is its own path, so the summary shows which folder every name was
        // taken from.
        root.write(fs::path("disc") / file, std::string_view(file));
    }
    FolderSource source(root.path() / "disc");
    const auto summary = [](const std::vector<PspAudioSource>& sources) {
        std::vector<std::string> lines;
        for (const PspAudioSource& s : sources) lines.push_back(s.name + "=" + std::string(s.bytes.begin(), s.bytes.end()));
        return lines;
    };
    // For JP the MSJ files come first, and BGM there shadows the one in MS. MS adds only SE01,
    // which no language file shares. Names are stems without the extension.
    EXPECT_EQ(summary(collect_psp_stage_audio(source, "S", "JP")),
              (std::vector<std::string>{"BGM=S/MSJ/BGM.AT3", "ZZ=S/MSJ/ZZ.AT3", "SE01=S/MS/SE01.AT3"}));
    // For FR the files come from MSE. bgm.snd is named BGM, so names are upper-cased stems
    // whatever the extension, and it shadows MS/BGM.AT3 as well.
    EXPECT_EQ(summary(collect_psp_stage_audio(source, "S", "FR")),
              (std::vector<std::string>{"BGM=S/MSE/bgm.snd", "EN=S/MSE/EN.AT3", "SE01=S/MS/SE01.AT3"}));
    // Voices take F first and E fills in: CHRCL03 comes from F, CHRCL04 only from E, and E's
    // TITLE.AT3 is not collected.
    EXPECT_EQ(summary(collect_psp_collection_voices(source, "D", "FR")),
              (std::vector<std::string>{"CHRCL03=D/COLLECT/F/CHRCL03.AT3", "CHRCL04=D/COLLECT/E/CHRCL04.AT3"}));
    // A base folder that does not exist gives an empty list, not an error.
    EXPECT_TRUE(collect_psp_stage_audio(source, "NONE", "US").empty());
}

TEST(PspStageModels, OutputFoldersAndCandidateOrder) {
    const fs::path language("US");
    // A package in a stage folder lands in that stage's MODELS folder, under its stem.
    EXPECT_EQ(psp_model_output_folder("D/MDL/ST11/ST11XG00.PAK", "D/MDL", language), language / "STAGE11/MODELS/ST11XG00");
    // Outside a stage folder the stage comes from the file name, and CHR is kept below MODELS.
    EXPECT_EQ(psp_model_output_folder("D/MDL/CHR/ST12XG01.GMO", "D/MDL", language), language / "STAGE12/MODELS/CHR/ST12XG01");
    EXPECT_EQ(psp_model_output_folder("D/MDL/ST11/A/B.GMO", "D/MDL", language), language / "STAGE11/MODELS/A/B");
    // A path whose folder and name give no stage goes to MODELS directly under the language
    // folder.
    EXPECT_EQ(psp_model_output_folder("D/MDL/X/B.GMO", "D/MDL", language), language / "MODELS/X/B");
    // ".GMO" alone has an empty stem, which cannot name a folder, so the call throws.
    EXPECT_EQ(error_of([&] { psp_model_output_folder("D/MDL/ST11/.GMO", "D/MDL", language); }),
              "\"\" cannot name an output file or folder");
    // A folder between, or the stem, that is not printable text names no folder either.
    EXPECT_EQ(error_of([&] { psp_model_output_folder("D/MDL/ST11/A\x1b[31A/B.GMO", "D/MDL", language); }),
              "\"A?[31A\" cannot name an output file or folder");
    EXPECT_EQ(error_of([&] { psp_model_output_folder("D/MDL/CHR/ST12XG\xff\xfe.GMO", "D/MDL", language); }),
              "\"ST12XG??\" cannot name an output file or folder");

    std::vector<std::string> names{"ST11M.SSQ", "ST11B.SSQ", "st11.ssq", "ST11A.SSQ"};
    // The name equal to the given one in any case sorts first, then the others in name order:
    // st11.ssq, then A, B and M.
    std::sort(names.begin(), names.end(), SsqCandidateLess("ST11.SSQ"));
    EXPECT_EQ(names, (std::vector<std::string>{"st11.ssq", "ST11A.SSQ", "ST11B.SSQ", "ST11M.SSQ"}));

    // Each name is kept once, compared in any case with the first spelling winning, and empty
    // names are dropped, so "FIRE" repeats "Fire".
    EXPECT_EQ(ssq_unique_model_names(test::synthetic_stage_sequence_with_models({"Fire", "", "FIRE", "rock"})),
              (std::vector<std::string>{"Fire", "rock"}));
}

TEST(PspStageModels, PackageEntriesTakeTheNamesOfTheSequenceWithTheSameCount) {
    test::TempRoot root;
    const auto write_ssq = [&](const char* name, std::vector<std::string> models) {
        const std::vector<std::uint8_t> bytes = test::synthetic_stage_sequence_with_models(models);
        root.write(fs::path("disc/D/STAGE/ST12") / name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    };
    write_ssq("ST12.SSQ", {"a", "b", "c", "d"});
    write_ssq("ST12A.SSQ", {"a", "b", "c", "d", "e"});
    root.write("disc/D/STAGE/ST12/ST12B.SSQ", "not a sequence");
    FolderSource source(root.path() / "disc");
    BuildRuntimeResult result;
    // The PAK has 5 entries. ST12.SSQ has 4 unique models and ST12A.SSQ has 5, so ST12A's names
    // are taken.
    EXPECT_EQ(map_pak_entries_from_stage_ssq(source, "D/MDL/ST12/ST12XG00.PAK", "D/MDL", "D/STAGE", 5, result),
              (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    EXPECT_TRUE(result.warnings.empty());

    // With 6 entries no sequence matches, so the result is empty. One warning then lists each
    // candidate's count and, for ST12B, why it could not be read.
    EXPECT_TRUE(map_pak_entries_from_stage_ssq(source, "D/MDL/ST12/ST12XG00.PAK", "D/MDL", "D/STAGE", 6, result).empty());
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_EQ(result.warnings[0].rfind("D/MDL/ST12/ST12XG00.PAK: PAK has 6 entries but no PSP SSQ has the same unique "
                                       "model count (ST12.SSQ has 4 unique models; ST12A.SSQ has 5 unique models; ST12B.SSQ: ",
                                       0),
              0u)
        << result.warnings[0];

    // A package directly in MDL is named by the package converter, without a warning.
    EXPECT_TRUE(map_pak_entries_from_stage_ssq(source, "D/MDL/ST12XG00.PAK", "D/MDL", "D/STAGE", 5, result).empty());
    // The count stays at the single warning from the previous call.
    EXPECT_EQ(result.warnings.size(), 1u);
}

}  // namespace
}  // namespace kest::convert

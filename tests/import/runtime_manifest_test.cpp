/*
 * Checks the exact text of the JSON files the importer writes: each language's runtime manifest,
 * the handheld and bonus source manifests, and the GAME_DATA content index, along with the
 * ImportJsonWriter that builds such text. Layout tests compare whole files byte for byte. The
 * escaping and index tests also hand the files to Python's strict json reader, in a single run.
 * Failure tests check that each error names the file, and that a failed write leaves no .tmp file
 * behind.
 */
#include "import/runtime_manifest.hpp"

#include "import/import_json_writer.hpp"

#include "core/atomic_file.hpp"

#include "support/error_of.hpp"
#include "support/run_program.hpp"
#include "support/temp_root.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace {

namespace fs = std::filesystem;
using namespace kest::convert;
using kest::test::error_of;
using kest::test::read_bytes;

// A PS2 US disc identity. edition is left at its default, and the layout test shows what is
// written for it.
GameIdentity us_disc() {
    GameIdentity identity;
    identity.platform = "ps2";
    identity.disc_region = "us";
    identity.disc_id = "SLUS_903.03";
    return identity;
}

// Python's json module reads the files strictly (no control bytes in strings, valid UTF-8) and
// prints each value back on one line, so the test sees what any strict reader sees. One run
// for many files: starting Python is the slow part.
std::vector<std::string> parsed_by_python(const std::vector<fs::path>& files) {
    std::vector<std::string> argv{"python3", "-c",
                                  "import json,sys\n"
                                  "for name in sys.argv[1:]:\n"
                                  "    data = open(name, 'rb').read().decode('utf-8', 'strict')\n"
                                  "    print(json.dumps(json.loads(data), ensure_ascii=True))"};
    for (const fs::path& file : files) argv.push_back(file.string());
    const auto result = kest::test::run_program(argv);
    // Exit status 0 means every file decoded and parsed. Otherwise Python's traceback is in
    // output, which is printed with the failure.
    EXPECT_EQ(result.exit_code, 0) << result.output;
    std::vector<std::string> lines;
    std::istringstream text(result.output);
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    // One output line per file, in the order the files were given.
    EXPECT_EQ(lines.size(), files.size()) << result.output;
    return lines;
}

TEST(RuntimeManifest, LanguageManifestLayout) {
    kest::test::TempRoot root;
    BuildRuntimeResult result;
    // Only the number of warnings is written, never their text.
    result.warnings = {"a", "b"};
    const fs::path path = root.game_data() / "US" / "manifest.json";
    // Takes the target path, the disc identity, the language, the content prefix and the build
    // result.
    write_runtime_manifest(path, us_disc(), "US", "PROJECTS/STDATA/US", result);
    EXPECT_EQ(read_bytes(path),
              "{\n"
              "  \"format\": \"kest-runtime\",\n"
              "  \"version\": 4,\n"
              "  \"source\": {\n"
              "    \"platform\": \"ps2\",\n"
              "    \"edition\": \"strumlord\",\n"
              "    \"region\": \"us\",\n"
              "    \"language\": \"US\",\n"
              "    \"disc_id\": \"SLUS_903.03\",\n"
              "    \"content_prefix\": \"PROJECTS/STDATA/US\"\n"
              "  },\n"
              "  \"features\": {\n"
              "    \"textures\": \"png\",\n"
              "    \"audio\": \"wav-flac-opus\",\n"
              "    \"charts\": \"json\",\n"
              "    \"models\": \"gltf2\",\n"
              "    \"stage_sequences\": \"kest-json\",\n"
              "    \"movies\": \"mp4-h264-aac\",\n"
              "    \"ui\": \"canonical-png\"\n"
              "  },\n"
              "  \"warnings\": 2\n"
              "}\n");
    // The manifest is written to a .tmp file and then moved into place, and no temporary file may
    // remain after a success.
    EXPECT_FALSE(fs::exists(kest::path_with_suffix(path, ".tmp")));
}

TEST(RuntimeManifest, HandheldAndBonusManifestLayouts) {
    kest::test::TempRoot root;
    GameIdentity psp;
    psp.platform = "psp";
    psp.edition = "strumlord_portable";
    psp.disc_region = "us";
    psp.disc_id = "ULUS-10999";
    BuildRuntimeResult result;
    result.warnings = {"w"};
    const fs::path path = root.game_data() / "US" / "SOURCES" / "PSP.json";
    // The last argument is written out as model_count.
    write_psp_runtime_manifest(path, psp, "US", "PSP_GAME/USRDIR/DATA", result, 7);
    EXPECT_EQ(read_bytes(path),
              "{\n"
              "  \"format\": \"kest-runtime-source\",\n"
              "  \"version\": 1,\n"
              "  \"source\": {\n"
              "    \"platform\": \"psp\",\n"
              "    \"edition\": \"strumlord_portable\",\n"
              "    \"region\": \"us\",\n"
              "    \"language\": \"US\",\n"
              "    \"disc_id\": \"ULUS-10999\",\n"
              "    \"content_prefix\": \"PSP_GAME/USRDIR/DATA\"\n"
              "  },\n"
              "  \"features\": {\n"
              "    \"textures\": \"stage11-stage12-png-gim\",\n"
              "    \"audio\": \"psp-chart-audio\",\n"
              "    \"charts\": \"psp-json\",\n"
              "    \"models\": \"gltf2-stage11-stage12\",\n"
              "    \"stage_sequences\": \"kest-json-stage11-stage12\",\n"
              "    \"ui\": \"png-gim\"\n"
              "  },\n"
              "  \"model_count\": 7,\n"
              "  \"warnings\": 1\n"
              "}\n");

    GameIdentity bonus;
    // Only disc_id is set. edition, format and stage in the expected output come from the writer,
    // not from the identity.
    bonus.disc_id = "SLPM_904.04";
    const fs::path bonus_path = root.game_data() / "BONUS" / "ZEP" / "manifest.json";
    write_bonus_manifest(bonus_path, bonus);
    EXPECT_EQ(read_bytes(bonus_path),
              "{\n"
              "  \"format\": \"kest-bonus-runtime\",\n"
              "  \"version\": 1,\n"
              "  \"edition\": \"strumlord_extra\",\n"
              "  \"disc_id\": \"SLPM_904.04\",\n"
              "  \"stage\": 2\n"
              "}\n");
}

TEST(RuntimeManifest, DiscTextIsEscapedSoStrictReadersAcceptIt) {
    kest::test::TempRoot root;
    GameIdentity identity = us_disc();
    // A quote, a backslash, control bytes and bytes that are not UTF-8, as a disc may hold them.
    identity.disc_id = std::string("A\"B\\C\x01\tD\xFF\xC3", 10);
    const fs::path path = root.game_data() / "US" / "manifest.json";
    // The ten bytes above, with an explicit length, are a quote, a backslash, 0x01, a tab, and two
    // bytes that are not valid UTF-8: 0xFF, and 0xC3 with no continuation byte after it.
    write_runtime_manifest(path, identity, "US", "", BuildRuntimeResult{});
    EXPECT_NE(read_bytes(path).find(R"("disc_id": "A\"B\\C\u0001\tD\u00FF\u00C3")"), std::string::npos);
    // Python prints the same value with lowercase hex, which shows that a strict reader accepts
    // the file.
    EXPECT_NE(parsed_by_python({path}).at(0).find(R"("disc_id": "A\"B\\C\u0001\tD\u00ff\u00c3")"), std::string::npos);
}

TEST(ContentIndex, ListsTheManifestsPresent) {
    struct Case {
        const char* name;
        std::vector<std::string> manifests;
        std::vector<std::string> folders_named_manifest;
        std::string locales;
        std::string bonus;
    };
    // locales always come out in the order US, EN, FR, GR, JP, whatever order the manifests were
    // made in. bonus lists each BONUS subfolder that holds a manifest, and a directory named
    // manifest.json does not count.
    const Case cases[] = {
        {"none", {}, {}, "[]", "[]"},
        {"us_and_jp", {"JP/manifest.json", "US/manifest.json"}, {}, R"(["US", "JP"])", "[]"},
        {"all_in_order",
         {"GR/manifest.json", "JP/manifest.json", "FR/manifest.json", "EN/manifest.json", "US/manifest.json",
          "BONUS/ZEP/manifest.json"},
         {},
         R"(["US", "EN", "FR", "GR", "JP"])",
         R"(["ZEP"])"},
        {"folder_is_no_manifest", {"EN/manifest.json"}, {"US/manifest.json"}, R"(["EN"])", "[]"},
    };
    // One root per case keeps every index on disk until the single Python run below checks them
    // all.
    std::vector<kest::test::TempRoot> roots(std::size(cases));
    std::vector<fs::path> indexes;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const kest::test::TempRoot& root = roots[i];
        for (const auto& file : c.manifests) root.write(fs::path("GAME_DATA") / file, "{}");
        for (const auto& folder : c.folders_named_manifest) fs::create_directories(root.game_data() / folder);
        write_content_index(root.game_data());
        const fs::path index = root.game_data() / "content.json";
        EXPECT_EQ(read_bytes(index), "{\n"
                                     "  \"format\": \"kest-content-index\",\n"
                                     "  \"version\": 1,\n"
                                     "  \"locales\": " + c.locales + ",\n"
                                     "  \"bonus\": " + c.bonus + "\n"
                                     "}\n")
            << c.name;
        indexes.push_back(index);
    }
    for (const std::string& parsed : parsed_by_python(indexes)) {
        // Only the shared start is checked here, since the full text was compared above.
        EXPECT_EQ(parsed.rfind(R"({"format": "kest-content-index", "version": 1, "locales": [)", 0), 0u) << parsed;
    }
}

TEST(RuntimeManifest, FailuresNameTheFile) {
    kest::test::TempRoot root;
    // The index is written into the tree the imports made; it makes no GAME_DATA of its own.
    fs::remove(root.game_data());
    // Without GAME_DATA, writing the index fails instead of creating the folder.
    EXPECT_EQ(error_of([&] { write_content_index(root.game_data()); }), "Could not create GAME_DATA/content.json");
    EXPECT_FALSE(fs::exists(root.game_data()));

    // A folder where the manifest belongs: the rename over it fails after the write.
    const fs::path manifest = root.game_data() / "US" / "manifest.json";
    // A directory sits at the manifest's path. The temporary file can still be written, but the
    // rename onto the non-empty directory fails, and the .tmp file is then gone.
    fs::create_directories(manifest / "inside");
    EXPECT_EQ(error_of([&] { write_runtime_manifest(manifest, us_disc(), "US", "", {}); }),
              "Could not write runtime manifest: " + manifest.string());
    EXPECT_FALSE(fs::exists(kest::path_with_suffix(manifest, ".tmp")));

    // The same case for the index: a directory at content.json gives "Could not write".
    fs::create_directories(root.game_data() / "content.json" / "inside");
    EXPECT_EQ(error_of([&] { write_content_index(root.game_data()); }), "Could not write GAME_DATA/content.json");

    // A file where the parent folder belongs.
    const fs::path blocked = root.write("GAME_DATA/FR", "file") / "manifest.json";
    EXPECT_NE(error_of([&] { write_runtime_manifest(blocked, us_disc(), "FR", "", {}); }).find("create_directories"),
              std::string::npos);
}

TEST(ImportJsonWriter, NestedObjectsAndArrays) {
    // Each begin_object opens an object indented two spaces deeper, and end_object closes the
    // innermost one. Entries at the same level are separated by commas.
    ImportJsonWriter json;
    json.begin_object("outer");
    json.begin_object("inner");
    // raw writes its value as given, without quotes or escaping.
    json.raw("rect", "[1, 2, 3, 4]");
    json.end_object();
    // string_array writes an inline array, escaping each string.
    json.string_array("names", {"a", "b\"c"});
    json.end_object();
    // The largest uint64, 2^64 - 1, is written in full with no float rounding.
    json.number("n", 18446744073709551615ull);
    // finish closes the top-level object and ends the text with a newline.
    EXPECT_EQ(json.finish(), "{\n"
                             "  \"outer\": {\n"
                             "    \"inner\": {\n"
                             "      \"rect\": [1, 2, 3, 4]\n"
                             "    },\n"
                             "    \"names\": [\"a\", \"b\\\"c\"]\n"
                             "  },\n"
                             "  \"n\": 18446744073709551615\n"
                             "}\n");
}

}  // namespace

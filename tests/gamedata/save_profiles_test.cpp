/*
 * Tests the SaveProfiles store. open() loads profiles.json under the root's Save folder,
 * select_slot() and record_result() change a slot and then write the whole file, and last_error
 * keeps the latest message. Each test works in a fresh TempRoot, writes raw JSON built by small
 * helpers, and reads the bytes back to check the exact output. A failed load leaves no slot used
 * and the file untouched. The later tests leave temporary, backup or unreadable files, or a
 * read-only folder, behind to check what open and save do after a crash or a refused write.
 */
#include "core/atomic_file.hpp"
#include "gamedata/save_profiles.hpp"
#include "save_indices.hpp"
#include "support/broken_json.hpp"
#include "support/run_program.hpp"
#include "support/temp_root.hpp"
#include "support/without_root.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using kest::gamedata::ChartRecord;
using kest::gamedata::SaveProfiles;
using kest::test::easy;
using kest::test::master;
using kest::test::normal;
using kest::test::ps2;
using kest::test::psp;
using kest::test::read_bytes;

// The charts object of a slot with no records: both platforms and all three difficulty arrays are
// written even when empty.
const char* const empty_charts =
    "\"charts\":{\"ps2\":{\"easy\":[],\"normal\":[],\"master\":[]},\"psp\":{\"easy\":[],\"normal\":[],\"master\":[]}}";

// Splices active and profiles in as raw JSON text, so cases can put mistyped or out-of-range
// values there.
std::string profiles_file(const std::string& active, const std::string& profiles) {
    return "{\"format\":\"kest-save\",\"version\":2,\"active_slot\":" + active + ",\"profiles\":[" + profiles + "]}";
}

// The default tail makes a complete cleared record; cases pass their own tail to drop or mistype
// fields.
std::string record(int stage, const std::string& rest = ",\"cleared\":true,\"best_score\":1,\"best_rank\":1,\"no_miss\":false") {
    return "{\"stage\":" + std::to_string(stage) + rest + "}";
}

class SaveProfilesTest : public testing::Test {
protected:
    fs::path file() const { return root.save() / "profiles.json"; }
    // Builds sibling names such as profiles.json.tmp, .bak and .unreadable from the save file's
    // path.
    fs::path with(std::string_view suffix) const { return kest::path_with_suffix(file(), suffix); }
    void write(const std::string& text) const { root.write("Save/profiles.json", text); }
    const ChartRecord& at(const SaveProfiles& p, int slot, int platform, int difficulty, int stage) const {
        return p.slots[static_cast<std::size_t>(slot)].charts[platform][difficulty][static_cast<std::size_t>(stage)];
    }
    // Lets the "nobody" user read everything below the root but write nothing in Save.
    void make_save_folder_read_only() const {
        // The root gets read and search for others so that user can reach Save. Every file inside
        // gains others-read, and Save itself loses all write bits, so creating or renaming a file
        // in it fails.
        const auto readable = fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec;
        fs::permissions(root.path(), readable);
        for (const auto& entry : fs::directory_iterator(root.save()))
            fs::permissions(entry.path(), fs::perms::others_read, fs::perm_options::add);
        fs::permissions(root.save(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                         fs::perms::others_exec);
    }

    kest::test::TempRoot root;
};

TEST_F(SaveProfilesTest, NoFileOpensEmptyAndTheFirstSlotWritesTheFile) {
    // Removing Save checks that open() creates the folder and treats a missing file as an empty
    // store.
    fs::remove(root.save());
    SaveProfiles profiles;
    std::string error;
    ASSERT_TRUE(profiles.open(root.path(), &error)) << error;
    EXPECT_EQ(profiles.save_dir, root.save());
    EXPECT_EQ(profiles.file, file());
    EXPECT_EQ(profiles.active_slot, -1);
    for (const auto& slot : profiles.slots) EXPECT_FALSE(slot.used);

    // Selecting a free slot names it Kest plus its index plus one and saves at once. The expected
    // text shows the layout: a two-space indent at the top level and one compact line per profile.
    ASSERT_TRUE(profiles.select_slot(0, &error)) << error;
    EXPECT_EQ(read_bytes(file()), std::string("{\n  \"format\": \"kest-save\",\n  \"version\": 2,\n  \"active_slot\": 0,\n"
                                              "  \"profiles\": [\n    {\"slot\":0,\"name\":\"Kest 1\",") +
                                      empty_charts + "}\n  ]\n}\n");
    // A finished save leaves neither the temporary file nor the backup behind.
    EXPECT_FALSE(fs::exists(with(".tmp")));
    EXPECT_FALSE(fs::exists(with(".bak")));
}

TEST_F(SaveProfilesTest, WritesOnlyNonEmptyRecordsInStageOrder) {
    SaveProfiles profiles;
    ASSERT_TRUE(profiles.open(root.path()));
    // With no active profile, this call first takes slot 0; only the one stage that holds data is
    // written.
    ASSERT_TRUE(profiles.record_result(3, normal, 700, 2, false, ps2));
    EXPECT_NE(read_bytes(file()).find(
                  "{\"slot\":0,\"name\":\"Kest 1\",\"charts\":{\"ps2\":{\"easy\":[],\"normal\":[{\"stage\":3,"
                  "\"cleared\":true,\"best_score\":700,\"best_rank\":2,\"no_miss\":false}],\"master\":[]},"
                  "\"psp\":{\"easy\":[],\"normal\":[],\"master\":[]}}}\n"),
              std::string::npos);

    // An unused slot is left out entirely, giving an empty profiles array.
    profiles.slots[0].used = false;
    profiles.active_slot = -1;
    ASSERT_TRUE(profiles.save());
    EXPECT_TRUE(read_bytes(file()).ends_with("\"active_slot\": -1,\n  \"profiles\": [\n  ]\n}\n"));
}

TEST_F(SaveProfilesTest, EverythingSurvivesASaveAndAReopen) {
    SaveProfiles profiles;
    ASSERT_TRUE(profiles.open(root.path()));
    ASSERT_TRUE(profiles.select_slot(7));
    profiles.slots[7].name = std::string("Q\"uo\\te\t\x01\n\x1F ", 13) + "\xC3\xA9";
    // 4294967295 is the largest 32-bit score and must come back unchanged.
    ASSERT_TRUE(profiles.record_result(99, master, 4294967295u, 5, true, psp));
    ASSERT_TRUE(profiles.record_result(0, easy, 12, 4, false, ps2));
    ASSERT_TRUE(profiles.select_slot(2));
    ASSERT_TRUE(profiles.record_result(50, normal, 3, 2, false, psp));

    // Control bytes as \u00 and two lower-case digits, like the settings file.
    EXPECT_NE(read_bytes(file()).find("\"name\":\"Q\\\"uo\\\\te\\u0009\\u0001\\u000a\\u001f \\u0000\xC3\xA9\""),
              std::string::npos)
        << read_bytes(file());

    SaveProfiles reopened;
    std::string reopen_error;
    ASSERT_TRUE(reopened.open(root.path(), &reopen_error)) << reopen_error;
    EXPECT_EQ(reopened.active_slot, 2);
    EXPECT_EQ(reopened.slots[7].name, profiles.slots[7].name);
    // Slot 2 was never renamed, so it keeps the default Kest 3.
    EXPECT_EQ(reopened.slots[2].name, "Kest 3");
    EXPECT_EQ(reopened.slots[7].slot, 7);
    EXPECT_EQ(at(reopened, 7, psp, master, 99).best_score, 4294967295u);
    EXPECT_TRUE(at(reopened, 7, psp, master, 99).no_miss);
    EXPECT_EQ(at(reopened, 7, ps2, easy, 0).best_rank, 4);
    EXPECT_EQ(at(reopened, 2, psp, normal, 50).best_rank, 2);
    ASSERT_TRUE(reopened.save());
    EXPECT_EQ(read_bytes(file()), [&] {
        EXPECT_TRUE(profiles.save());
        return read_bytes(file());
    }());

    // When python3 is present, its standard JSON parser must accept the file. Profiles come out in
    // slot order, 2 before 7, though slot 7 was filled first.
    if (!kest::test::have_program("python3")) return;
    const auto result = kest::test::run_program(
        {"python3", "-c",
         "import json,sys; d=json.load(open(sys.argv[1],encoding='utf-8')); "
         "print(d['format'], d['version'], [p['slot'] for p in d['profiles']])",
         file().string()});
    EXPECT_EQ(result.exit_code, 0) << result.output;
    EXPECT_EQ(result.output, "kest-save 2 [2, 7]\n");
}

struct LoadCase {
    std::string name;
    std::string text;
    std::string error;  // empty when the load must succeed
    // Runs after the load whether it succeeded or failed, for cases that need more than the
    // outcome.
    std::function<void(const SaveProfiles&)> check;
    friend void PrintTo(const LoadCase& c, std::ostream* out) { *out << c.name; }
};

class ProfilesFile : public SaveProfilesTest, public testing::WithParamInterface<LoadCase> {};

TEST_P(ProfilesFile, LoadsOrFailsAsAWhole) {
    write(GetParam().text);
    SaveProfiles profiles;
    profiles.slots[5].used = true;  // a load always starts from empty slots
    std::string error;
    const bool loaded = profiles.open(root.path(), &error);
    EXPECT_EQ(profiles.last_error, error) << "the store keeps the message for the screens";
    if (GetParam().error.empty()) {
        ASSERT_TRUE(loaded) << error;
        EXPECT_EQ(error, "");
    } else {
        EXPECT_FALSE(loaded);
        // Every load error carries the same prefix, and the case's text follows it.
        EXPECT_EQ(error, "Could not load save data: " + GetParam().error);
        EXPECT_EQ(profiles.active_slot, -1);
        for (const auto& slot : profiles.slots) EXPECT_FALSE(slot.used);
        // A failed load never rewrites the file; it is kept byte for byte, and a later save moves
        // it aside.
        EXPECT_EQ(read_bytes(file()), GetParam().text);
    }
    if (GetParam().check) GetParam().check(profiles);
}

// A complete slot-3 profile. record_tail is a record without its no_miss field.
const std::string slot3 = "{\"slot\":3,\"name\":\"Three\"," + std::string(empty_charts) + "}";
const std::string record_tail = ",\"cleared\":true,\"best_score\":1,\"best_rank\":1";

// A wrong format or version, a missing required field, or a syntax error fails the whole load. The
// SyntaxError text is 22 bytes long, so byte 22 is its end. A string version counts as
// unsupported, while a non-string format gets the type error.
INSTANTIATE_TEST_SUITE_P(
    Table, ProfilesFile,
    testing::Values(
        LoadCase{"OtherFormat", "{\"format\":\"kest-album\",\"version\":2,\"active_slot\":0}",
                 "Unsupported save data format", {}},
        LoadCase{"VersionOne", "{\"format\":\"kest-save\",\"version\":1,\"active_slot\":0,\"profiles\":[" + slot3 + "]}",
                 "Unsupported save data format", {}},
        LoadCase{"VersionString", "{\"format\":\"kest-save\",\"version\":\"2\",\"active_slot\":0}",
                 "Unsupported save data format", {}},
        LoadCase{"FormatNotAString", "{\"format\":2,\"version\":2,\"active_slot\":0}", "JSON value is not a string", {}},
        LoadCase{"NoFormat", "{\"version\":2,\"active_slot\":0}", "Missing JSON field: format", {}},
        LoadCase{"RootArray", "[]", "Missing JSON field: format", {}},
        LoadCase{"NoActiveSlot", "{\"format\":\"kest-save\",\"version\":2,\"profiles\":[]}",
                 "Missing JSON field: active_slot", {}},
        LoadCase{"SlotWithoutCharts", profiles_file("3", "{\"slot\":3,\"name\":\"x\"}"), "Missing JSON field: charts", {}},
        LoadCase{"ProfileNotAnObject", profiles_file("3", slot3 + ",7"), "Missing JSON field: slot", {}},
        LoadCase{"RecordWithoutNoMiss",
                 profiles_file("3", "{\"slot\":3,\"name\":\"x\",\"charts\":{\"ps2\":{\"normal\":[" + record(1, record_tail) +
                                        "]}}}"),
                 "Missing JSON field: no_miss", {}},
        LoadCase{"SyntaxError", "{\"format\":\"kest-save\",", "Expected key in JSON object at byte 22", {}},
        LoadCase{"SlotOutsideTheTenIsIgnored", profiles_file("3", "{\"slot\":12}," + slot3 + ",{\"slot\":-1}"), "",
                 [](const SaveProfiles& p) {
                     // The entries for slots 12 and -1 have no charts yet cause no error, so
                     // out-of-range slots are dropped before their fields are read.
                     EXPECT_TRUE(p.slots[3].used);
                     EXPECT_EQ(p.slots[3].name, "Three");
                     EXPECT_EQ(p.active_slot, 3);
                 }},
        LoadCase{"ActiveSlotNotInTheFile", profiles_file("4", slot3), "",
                 [](const SaveProfiles& p) { EXPECT_EQ(p.active_slot, -1); }},
        LoadCase{"ActiveSlotMistyped", profiles_file("\"3\"", slot3), "",
                 [](const SaveProfiles& p) { EXPECT_EQ(p.active_slot, -1); }},
        LoadCase{"ProfilesAbsent", "{\"format\":\"kest-save\",\"version\":2.5,\"active_slot\":0}", "",
                 [](const SaveProfiles& p) {
                     // Version 2.5 is accepted. With no profiles list, active slot 0 names an
                     // unused slot and falls back to -1.
                     for (const auto& slot : p.slots) EXPECT_FALSE(slot.used);
                     EXPECT_EQ(p.active_slot, -1);
                 }},
        LoadCase{"NameMistypedGetsTheDefault",
                 profiles_file("3", "{\"slot\":3,\"name\":null,\"charts\":7}"), "",
                 [](const SaveProfiles& p) { EXPECT_EQ(p.slots[3].name, "Kest 4"); }},
        LoadCase{"RecordsWithBadStagesAreSkipped",
                 profiles_file("3", "{\"slot\":3,\"name\":\"x\",\"charts\":{\"psp\":{\"master\":[" + record(100) + "," +
                                        "{\"stage\":\"4\"}," + record(-1) + ",5," + record(0) +
                                        ",{\"stage\":4294967396}]}}}"),
                 "",
                 [](const SaveProfiles& p) {
                     // 4294967396 is 2^32 + 100, whose low 32 bits give stage 100, outside the
                     // table like the plain 100. The string stage, -1 and the bare number are
                     // skipped too, leaving only stage 0.
                     const auto& records = p.slots[3].charts[psp][master];
                     EXPECT_TRUE(records[0].cleared);
                     for (int stage = 1; stage < 100; ++stage) EXPECT_TRUE(records[stage].empty()) << stage;
                 }},
        LoadCase{"MistypedRecordValuesFallBack",
                 profiles_file("3", "{\"slot\":3,\"name\":\"x\",\"charts\":{\"ps2\":{\"easy\":[" +
                                        record(1, ",\"cleared\":1,\"best_score\":-5,\"best_rank\":\"A\","
                                                  "\"no_miss\":\"yes\"") +
                                        "," + record(2, ",\"cleared\":true,\"best_score\":1e12,\"best_rank\":-1e12,"
                                                        "\"no_miss\":true") +
                                        "," + record(3, ",\"cleared\":true,\"best_score\":12.9,\"best_rank\":3.7,"
                                                        "\"no_miss\":false") +
                                        "]}}}"),
                 "",
                 [](const SaveProfiles& p) {
                     const auto& records = p.slots[3].charts[ps2][easy];
                     // A non-boolean cleared or no_miss reads as false, and a negative score or a
                     // string rank reads as 0.
                     EXPECT_FALSE(records[1].cleared);
                     EXPECT_EQ(records[1].best_score, 0u);
                     EXPECT_EQ(records[1].best_rank, 0);
                     EXPECT_FALSE(records[1].no_miss);
                     EXPECT_EQ(records[2].best_score, 3567587328u);  // 10^12 mod 2^32
                     // -10^12 keeps its low 32 bits too: 2^32 - 3567587328 = 727379968.
                     EXPECT_EQ(records[2].best_rank, 727379968);
                     // Fractions truncate toward zero: 12.9 gives 12 and 3.7 gives 3.
                     EXPECT_EQ(records[3].best_score, 12u);
                     EXPECT_EQ(records[3].best_rank, 3);
                 }},
        LoadCase{"SlotListedTwiceMerges",
                 profiles_file("3", "{\"slot\":3,\"name\":\"first\",\"charts\":{\"ps2\":{\"easy\":[" + record(1) +
                                        "]}}},{\"slot\":3,\"name\":\"second\",\"charts\":{\"ps2\":{\"easy\":[" +
                                        record(2) + "]}}}"),
                 "",
                 [](const SaveProfiles& p) {
                     // The later entry's name wins, while the records from both entries are kept.
                     EXPECT_EQ(p.slots[3].name, "second");
                     EXPECT_TRUE(p.slots[3].charts[ps2][easy][1].cleared);
                     EXPECT_TRUE(p.slots[3].charts[ps2][easy][2].cleared);
                 }}));

class BrokenProfilesFile : public SaveProfilesTest, public testing::WithParamInterface<kest::test::BrokenJson> {};

// A file broken inside its profiles fails to load with the reader's message, opens no slot,
// and stays on disk as it was.
TEST_P(BrokenProfilesFile, FailsWithTheReadersMessage) {
    // Each broken document follows this valid prefix, so the reported byte is the prefix length
    // plus the document's own offset.
    const std::string prefix = "{\"format\":\"kest-save\",\"version\":2,\"active_slot\":3,\"profiles\":";
    write(prefix + GetParam().text);
    SaveProfiles profiles;
    std::string error;
    EXPECT_FALSE(profiles.open(root.path(), &error));
    EXPECT_EQ(error, "Could not load save data: " + GetParam().message + " at byte " +
                         std::to_string(prefix.size() + GetParam().offset));
    for (const auto& slot : profiles.slots) EXPECT_FALSE(slot.used);
    EXPECT_EQ(read_bytes(file()), prefix + GetParam().text);
}

// Each test instance takes its name from the document's name field.
INSTANTIATE_TEST_SUITE_P(Table, BrokenProfilesFile, testing::ValuesIn(kest::test::broken_json_documents()),
                         [](const auto& info) { return info.param.name; });

// One number no reader can hold in the second chart record of a slot: the whole file fails.
TEST_F(SaveProfilesTest, UnreadableNumberInASecondRecordFailsTheLoad) {
    // NaN is not valid JSON and 1e400 is beyond the double range; either one fails the load even
    // though the first record is fine.
    for (const std::string number : {"NaN", "1e400"}) {
        const std::string text =
            profiles_file("3", "{\"slot\":3,\"name\":\"x\",\"charts\":{\"ps2\":{\"easy\":[" + record(1) + "," +
                                   record(2, ",\"cleared\":true,\"best_score\":" + number +
                                                 ",\"best_rank\":1,\"no_miss\":false") +
                                   "]}}}");
        write(text);
        SaveProfiles profiles;
        std::string error;
        EXPECT_FALSE(profiles.open(root.path(), &error)) << number;
        EXPECT_NE(error.find("Could not load save data: Invalid JSON number at byte "), std::string::npos) << error;
        EXPECT_EQ(read_bytes(file()), text);
    }
}

// A hand-edited number is truncated toward zero and keeps its low 32 bits; one beyond the
// 64-bit range has no value and falls back (slot and active slot to none, score and rank to 0).
TEST_F(SaveProfilesTest, NumbersKeepTheirLow32Bits) {
    struct Case {
        const char* number;
        int slot;  // the slot that number names, -1 for none of the ten
        std::uint32_t best_score;
        std::int32_t best_rank;
    };
    // -4294967294 is -2^32 + 2, so it gives slot and rank 2. 2147483648 is 2^31, which wraps to
    // -2^31 as a rank and is out of range as a slot. 9.2e18 is below 2^63 and still has a 64-bit
    // value to wrap, while 1e20 and 2^63 itself do not.
    const Case cases[] = {
        {"4294967299", 3, 3, 3},                    // 2^32 + 3
        {"4294967296", 0, 0, 0},                    // 2^32
        {"5e9", -1, 705032704, 705032704},          // 5 * 10^9 - 2^32
        {"2147483648", -1, 2147483648u, -2147483647 - 1},
        {"-4294967294", 2, 0, 2},                   // a negative score is 0 whatever its low bits
        {"6.99", 6, 6, 6},
        {"-0.5", 0, 0, 0},
        {"9.2e18", -1, 2643984384u, -1650982912},
        {"1e20", -1, 0, 0},
        {"-1e20", -1, 0, 0},
        {"9223372036854775808", -1, 0, 0},          // 2^63
    };
    for (const Case& c : cases) {
        const std::string n = c.number;
        // The same number serves as active_slot, as the first profile's slot, and as slot 9's
        // score and rank, so one row checks all of these readings.
        write(profiles_file(n, "{\"slot\":" + n + ",\"name\":\"n\"," + empty_charts + "}," +
                                   "{\"slot\":9,\"name\":\"r\",\"charts\":{\"ps2\":{\"easy\":[" +
                                   record(1, ",\"cleared\":true,\"best_score\":" + n + ",\"best_rank\":" + n +
                                                 ",\"no_miss\":false") +
                                   "]}}}"));
        SaveProfiles profiles;
        std::string error;
        ASSERT_TRUE(profiles.open(root.path(), &error)) << c.number << ": " << error;
        int used = -1;
        // Slot 9 is always used by the second profile, so only slots 0 to 8 show where the first
        // profile landed.
        for (int slot = 0; slot < 9; ++slot) {
            if (profiles.slots[static_cast<std::size_t>(slot)].used) used = slot;
        }
        EXPECT_EQ(used, c.slot) << c.number;
        EXPECT_EQ(profiles.active_slot, c.slot) << c.number;
        EXPECT_EQ(at(profiles, 9, ps2, easy, 1).best_score, c.best_score) << c.number;
        EXPECT_EQ(at(profiles, 9, ps2, easy, 1).best_rank, c.best_rank) << c.number;
    }
}

struct RankCase {
    int stored;
    int recorded;
    int expected;
};

TEST_F(SaveProfilesTest, BestRankFollowsTheRankOrder) {
    // Each row is stored, recorded, expected. 5 outranks 1 and 1 outranks 2, a stored 0 takes any
    // recorded rank, and a recorded 0, or 9 against 3, leaves the stored rank.
    const RankCase cases[] = {{5, 1, 5}, {1, 5, 5}, {0, 3, 3}, {2, 1, 1}, {1, 2, 1}, {4, 0, 4}, {3, 9, 3}, {0, 4, 4}};
    for (const RankCase& c : cases) {
        SaveProfiles profiles;
        ASSERT_TRUE(profiles.open(root.path()));
        ASSERT_TRUE(profiles.select_slot(0));
        profiles.slots[0].charts[ps2][normal][1].best_rank = c.stored;
        ASSERT_TRUE(profiles.record_result(1, normal, 0, c.recorded, false, ps2));
        EXPECT_EQ(at(profiles, 0, ps2, normal, 1).best_rank, c.expected) << c.stored << " then " << c.recorded;
    }
}

TEST_F(SaveProfilesTest, RecordKeepsTheBestOfEveryRun) {
    SaveProfiles profiles;
    ASSERT_TRUE(profiles.open(root.path()));
    ASSERT_TRUE(profiles.record_result(4, normal, 900, 3, true, psp));
    ASSERT_TRUE(profiles.record_result(4, 7, 100, 3, false, psp));  // any other difficulty is Normal

    const ChartRecord& r = at(profiles, 0, psp, normal, 4);
    EXPECT_TRUE(r.cleared);
    // The lower second score and the run with misses leave the best score and no_miss as the first
    // run set them.
    EXPECT_EQ(r.best_score, 900u);
    EXPECT_TRUE(r.no_miss);
    // Platforms have separate tables, so the psp results leave ps2 empty.
    EXPECT_TRUE(at(profiles, 0, ps2, normal, 4).empty());

    // Reopening shows that the best record was written to the file.
    SaveProfiles reopened;
    ASSERT_TRUE(reopened.open(root.path()));
    EXPECT_EQ(at(reopened, 0, psp, normal, 4).best_score, 900u);
}

TEST_F(SaveProfilesTest, RecordWithoutAnActiveProfileCreatesTheFirst) {
    SaveProfiles profiles;
    ASSERT_TRUE(profiles.open(root.path()));
    ASSERT_TRUE(profiles.record_result(2, master, 10, 1, false, ps2));
    EXPECT_EQ(profiles.active_slot, 0);
    EXPECT_EQ(profiles.slots[0].name, "Kest 1");
    EXPECT_TRUE(at(profiles, 0, ps2, master, 2).cleared);
}

TEST_F(SaveProfilesTest, RecordOutsideTheTablesChangesNothing) {
    SaveProfiles profiles;
    ASSERT_TRUE(profiles.open(root.path()));
    // Stages 100 and -1 lie outside the stage table, and platforms 2 and -1 outside the two
    // platforms. Each is refused before any slot is created or the file written.
    for (const auto& [stage, platform] : {std::pair{100, 0}, std::pair{-1, 0}, std::pair{1, 2}, std::pair{1, -1}}) {
        EXPECT_FALSE(profiles.record_result(stage, normal, 10, 1, false, platform)) << stage << "/" << platform;
    }
    EXPECT_EQ(profiles.active_slot, -1);
    EXPECT_FALSE(profiles.slots[0].used);
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(SaveProfilesTest, SelectSlotChecksItsIndex) {
    SaveProfiles profiles;
    ASSERT_TRUE(profiles.open(root.path()));
    // Only indices 0 to 9 name a slot.
    EXPECT_FALSE(profiles.select_slot(10));
    EXPECT_FALSE(profiles.select_slot(-1));
    ASSERT_TRUE(profiles.select_slot(9));
    EXPECT_EQ(profiles.slots[9].name, "Kest 10");
    profiles.slots[9].name = "Mine";
    ASSERT_TRUE(profiles.select_slot(9));  // a used slot keeps its profile
    EXPECT_EQ(profiles.slots[9].name, "Mine");
}

TEST_F(SaveProfilesTest, SavingBeforeOpenWritesNothing) {
    SaveProfiles profiles;
    std::string error;
    EXPECT_FALSE(profiles.select_slot(0, &error));
    // Before open() has set the save path, the temporary file cannot be opened. The check for a
    // bare .tmp covers a temporary name built from an empty path.
    EXPECT_EQ(error, "Could not save progress: Could not open temporary save file");
    EXPECT_FALSE(fs::exists(".tmp"));
}

TEST_F(SaveProfilesTest, SaveFolderThatCannotBeCreated) {
    // A regular file sits where the program folder must be, so its Save folder cannot be made.
    root.write("Blocked", "a file where the program folder should be");
    SaveProfiles profiles;
    std::string error;
    EXPECT_FALSE(profiles.open(root.path() / "Blocked", &error));
    EXPECT_TRUE(error.starts_with("Could not create save directory: ")) << error;
}

// Crash safety: whatever a crash or a failure leaves behind, every profile stays recoverable.

TEST_F(SaveProfilesTest, LeftoverTemporaryFileIsIgnoredAndReplaced) {
    write(profiles_file("3", slot3));
    // A truncated temporary file next to a good profiles.json is not read by open().
    root.write("Save/profiles.json.tmp", "{\"format\":\"kest-save\",\"vers");
    SaveProfiles profiles;
    std::string error;
    ASSERT_TRUE(profiles.open(root.path(), &error)) << error;
    EXPECT_EQ(profiles.slots[3].name, "Three");

    ASSERT_TRUE(profiles.record_result(1, normal, 5, 1, false, ps2));
    // The next save replaces the leftover and leaves no temporary file.
    EXPECT_FALSE(fs::exists(with(".tmp")));
    SaveProfiles reopened;
    ASSERT_TRUE(reopened.open(root.path()));
    EXPECT_EQ(reopened.slots[3].name, "Three");
    EXPECT_TRUE(at(reopened, 3, ps2, normal, 1).cleared);
}

TEST_F(SaveProfilesTest, BackupLeftAloneByACrashIsTakenAsTheFile) {
    root.write("Save/profiles.json.bak", profiles_file("3", slot3));
    // With no profiles.json, the backup is restored, even though the temporary file holds a
    // different valid document with active_slot -1.
    root.write("Save/profiles.json.tmp", profiles_file("-1", ""));
    SaveProfiles profiles;
    testing::internal::CaptureStderr();
    std::string error;
    ASSERT_TRUE(profiles.open(root.path(), &error)) << error;
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(log.starts_with("[Kest Save] Restored save data from ")) << log;
    EXPECT_EQ(profiles.slots[3].name, "Three");
    EXPECT_EQ(profiles.active_slot, 3);
    // open() puts the backup back as profiles.json and removes the .bak.
    EXPECT_TRUE(fs::is_regular_file(file()));
    EXPECT_FALSE(fs::exists(with(".bak")));

    ASSERT_TRUE(profiles.record_result(1, normal, 5, 1, false, ps2));
    SaveProfiles reopened;
    ASSERT_TRUE(reopened.open(root.path()));
    EXPECT_EQ(reopened.slots[3].name, "Three");
    EXPECT_TRUE(at(reopened, 3, ps2, normal, 1).cleared);
}

TEST_F(SaveProfilesTest, UnreadableFileIsMovedAsideBeforeTheNextSave) {
    // The first 60 bytes of a valid file, cut off mid-document.
    const std::string damaged = profiles_file("3", slot3).substr(0, 60);
    write(damaged);
    root.write("Save/profiles.json.unreadable", "kept from an earlier failure");
    SaveProfiles profiles;
    EXPECT_FALSE(profiles.open(root.path()));
    EXPECT_EQ(read_bytes(file()), damaged);  // untouched until a save

    testing::internal::CaptureStderr();
    std::string error;
    ASSERT_TRUE(profiles.select_slot(1, &error)) << error;
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(log.starts_with("[Kest Save] Kept the save data that could not be read as ")) << log;
    // An existing .unreadable is never overwritten; the damaged file takes the next free name,
    // .unreadable.1.
    EXPECT_EQ(read_bytes(with(".unreadable.1")), damaged);
    EXPECT_EQ(read_bytes(with(".unreadable")), "kept from an earlier failure");

    SaveProfiles reopened;
    std::string reopen_error;
    ASSERT_TRUE(reopened.open(root.path(), &reopen_error)) << reopen_error;
    // After the move, the new file holds just slot 1 with its default name.
    EXPECT_EQ(reopened.slots[1].name, "Kest 2");

    // Once moved aside, later saves replace the new file as usual.
    ASSERT_TRUE(profiles.select_slot(2));
    EXPECT_FALSE(fs::exists(with(".unreadable.2")));
}

TEST_F(SaveProfilesTest, WrongVersionIsKeptToo) {
    const std::string newer = "{\"format\":\"kest-save\",\"version\":3,\"active_slot\":0,\"profiles\":[]}";
    write(newer);
    SaveProfiles profiles;
    EXPECT_FALSE(profiles.open(root.path()));
    // A newer version fails the load like any damaged file.
    EXPECT_EQ(profiles.last_error.rfind("Could not load save data: ", 0), 0u) << profiles.last_error;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(profiles.record_result(1, normal, 5, 1, false, ps2));
    // Discards the captured log of the move aside.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(profiles.last_error, "") << "a save that succeeds clears it";
    // The version 3 file is kept as .unreadable, the first free name here.
    EXPECT_EQ(read_bytes(with(".unreadable")), newer);
}

TEST_F(SaveProfilesTest, FailedSaveInAReadOnlyFolderUndoesTheChange) {
    write(profiles_file("3", slot3));
    const std::string before = read_bytes(file());
    make_save_folder_read_only();

    EXPECT_TRUE(kest::test::run_without_root([&] {
        SaveProfiles profiles;
        std::string error;
        ASSERT_TRUE(profiles.open(root.path(), &error)) << error;
        // The temporary file cannot be created in Save, so the save fails and the new result is
        // taken back out of memory.
        EXPECT_FALSE(profiles.record_result(1, normal, 5, 1, false, ps2, &error));
        EXPECT_EQ(error, "Could not save progress: Could not open temporary save file");
        EXPECT_EQ(profiles.last_error, error) << "the undo keeps the message";
        // After the undo, stage 1 is empty again and slot 3 is still active.
        EXPECT_TRUE(at(profiles, 3, ps2, normal, 1).empty());
        EXPECT_EQ(profiles.active_slot, 3);

        // With no active profile the new slot 0 is undone as well.
        profiles.active_slot = -1;
        EXPECT_FALSE(profiles.record_result(1, normal, 5, 1, false, ps2));
        EXPECT_FALSE(profiles.slots[0].used);
        EXPECT_EQ(profiles.active_slot, -1);
    }));
    // Neither failed save touched profiles.json.
    EXPECT_EQ(read_bytes(file()), before);
}

TEST_F(SaveProfilesTest, RenameRefusedByAReadOnlyFolderKeepsTheOldFile) {
    write(profiles_file("3", slot3));
    const std::string before = read_bytes(file());
    // A leftover temporary file the player's account may write: the write succeeds, and the
    // first rename is the step the read-only folder refuses.
    const fs::path temporary = root.write("Save/profiles.json.tmp", "");
    // Only when running as root, the leftover temporary file is handed to uid 65534 rather than
    // staying owned by root.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(temporary.c_str(), 65534, 65534), 0);
    }
    make_save_folder_read_only();

    EXPECT_TRUE(kest::test::run_without_root([&] {
        SaveProfiles profiles;
        ASSERT_TRUE(profiles.open(root.path()));
        std::string error;
        EXPECT_FALSE(profiles.select_slot(4, &error));
        EXPECT_TRUE(error.starts_with("Could not save progress: Could not prepare save replacement: ")) << error;
    }));
    // profiles.json still holds the bytes it had before the refused save.
    EXPECT_EQ(read_bytes(file()), before);
}

TEST_F(SaveProfilesTest, FinalRenameFailureIsReported) {
    // A folder where the file belongs cannot be replaced by the finished temporary file.
    root.write("Save/profiles.json/keep", "kept");
    SaveProfiles profiles;
    ASSERT_TRUE(profiles.open(root.path()));
    std::string error;
    EXPECT_FALSE(profiles.select_slot(0, &error));
    EXPECT_TRUE(error.starts_with("Could not save progress: Could not replace save data: ")) << error;
    // The failed save removes its temporary file and leaves the directory and its content intact.
    EXPECT_FALSE(fs::exists(with(".tmp")));
    EXPECT_EQ(read_bytes(file() / "keep"), "kept");
}

}  // namespace

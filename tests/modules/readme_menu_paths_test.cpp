// The README's menu paths, such as Options > Interface > Guards > "Guards take the d-pad",
// walked through the real menus: each step is a row of the screen reached so far and is
// confirmed to open the next; the quoted last step is a row of the screen reached at the end.
#include "core/localize.hpp"
#include "modules/gameplay_visual_module.hpp"
#include "modules/options_module.hpp"
#include "modules/screen_factory.hpp"
#include "support/screen_harness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

// Named, not anonymous: test sources are compiled in batches.
namespace readme_menu_paths_test {

using kest::modules::GameplayVisualModule;
using kest::modules::OptionsModule;

// The steps after "Options" of every path in the README that ends in a quoted row name.
std::vector<std::vector<std::string>> read_menu_paths() {
    std::ifstream in(std::filesystem::path(KEST_SOURCE_DIR) / "README.md");
    std::stringstream text;
    text << in.rdbuf();
    std::string flat = text.str();
    std::replace(flat.begin(), flat.end(), '\n', ' ');
    // A step is text without ">", quotes or sentence punctuation, so a path ends where its
    // sentence goes on.
    const std::regex path(R"re(Options((?: > [^>"().,;]+?)*) > "([^"]+)")re");
    std::vector<std::vector<std::string>> paths;
    for (auto it = std::sregex_iterator(flat.begin(), flat.end(), path); it != std::sregex_iterator(); ++it) {
        std::vector<std::string> steps;
        const std::string middle = (*it)[1].str();
        const std::string separator = " > ";
        for (std::size_t at = 0; at < middle.size();) {
            const std::size_t next = middle.find(separator, at + separator.size());
            const std::size_t end = next == std::string::npos ? middle.size() : next;
            steps.push_back(middle.substr(at + separator.size(), end - at - separator.size()));
            at = end;
        }
        steps.push_back((*it)[2].str());
        paths.push_back(std::move(steps));
    }
    return paths;
}

std::unique_ptr<kest::modules::KestModule> options_first(const kest::ScreenRequest& request) {
    if (request.kind == kest::ScreenRequest::Kind::main_menu) return kest::modules::make_options_screen(nullptr, 0);
    return kest::modules::make_screen(request);
}

class ReadmeMenuPaths : public testing::Test {
protected:
    ReadmeMenuPaths() {
        harness.data.region();
        harness.data.main_menu();
    }

    // The rows of the current screen as the player reads them.
    std::vector<std::string> row_labels() const {
        std::vector<std::string> labels;
        if (const auto* options = harness.current<OptionsModule>()) {
            for (const int item : options->items_for_page()) labels.push_back(OptionsModule::option_label(item));
        } else if (const auto* editor = harness.current<GameplayVisualModule>()) {
            for (int row = 0; row < editor->row_count(); ++row)
                labels.emplace_back(kest::ui::localize(editor->row_label(row).c_str()));
        }
        return labels;
    }
    int cursor() const {
        if (const auto* options = harness.current<OptionsModule>()) return options->cursor();
        if (const auto* editor = harness.current<GameplayVisualModule>()) return editor->cursor();
        return -1;
    }
    // Moves to the row and confirms it; false when the cursor cannot reach it.
    bool open_row(int row) {
        for (int i = 0; i < 64 && cursor() != row; ++i) {
            harness.press(cursor() < row ? SDLK_DOWN : SDLK_UP);
            harness.frame();
        }
        if (cursor() != row) return false;
        harness.press(SDLK_RETURN);
        harness.frames(2);  // a new screen takes over in the next frame
        return true;
    }

    kest::test::ScreenHarness harness{options_first};
};

TEST_F(ReadmeMenuPaths, EveryPathLeadsToItsRow) {
    const std::vector<std::vector<std::string>> paths = read_menu_paths();
    ASSERT_FALSE(paths.empty()) << "README.md names no Options > ... > \"row\" path";
    ASSERT_TRUE(harness.start()) << harness.start_errors;
    for (const std::vector<std::string>& steps : paths) {
        std::string walked = "Options";
        SCOPED_TRACE(walked + " > ... > " + steps.back());
        harness.app.pending_module = kest::modules::make_options_screen(nullptr, 0);
        harness.frames(2);
        ASSERT_NE(harness.current<OptionsModule>(), nullptr);
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const std::vector<std::string> labels = row_labels();
            const auto found = std::find(labels.begin(), labels.end(), steps[i]);
            ASSERT_NE(found, labels.end()) << "no row \"" << steps[i] << "\" after " << walked;
            walked += " > " + steps[i];
            if (i + 1 < steps.size()) {
                ASSERT_TRUE(open_row(static_cast<int>(found - labels.begin()))) << walked;
            }
        }
    }
}

}  // namespace readme_menu_paths_test

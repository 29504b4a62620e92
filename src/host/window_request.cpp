/*
 * Builds the ordered list of window requests from the settings and tries each through the caller's
 * opener until one opens. The list descends from the saved size and sample count through lower
 * counts to none, then repeats the descent at the default size, with duplicates dropped. Only a
 * fallback that opened writes its values back into the settings.
 */
#include "host/window_request.hpp"

#include "core/log.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace kest {

namespace {

std::string describe(const WindowRequest& request) {
    std::string text = std::to_string(request.width) + "x" + std::to_string(request.height) + " with ";
    if (request.msaa_samples > 0) return text + std::to_string(request.msaa_samples) + "x multisampling";
    return text + "multisampling off";
}

}  // namespace

std::vector<WindowRequest> window_requests(const Settings& settings) {
    const Settings defaults;
    // A negative saved count is read as 0, so only the no-multisampling request is offered at each
    // size.
    const int saved_samples = std::max(settings.msaa_samples, 0);
    std::vector<WindowRequest> requests;
    // The linear search keeps the first occurrence and its order. With saved 1920x1080 and 4
    // samples, and defaults equal to them, the list is 4, 2, then 0 samples.
    const auto add = [&requests](const WindowRequest& request) {
        if (std::find(requests.begin(), requests.end(), request) == requests.end()) requests.push_back(request);
    };
    for (const auto& [width, height] : {std::pair{settings.window_width, settings.window_height},
                                        std::pair{defaults.window_width, defaults.window_height}}) {
        add({width, height, saved_samples});
        // Drivers commonly offer 2, 4 and 8 samples where they have any; losing multisampling
        // altogether would also take it from the stage's offscreen drawing, which follows the
        // saved count.
        for (const int samples : {8, 4, 2}) {
            if (samples < saved_samples) add({width, height, samples});
        }
        add({width, height, 0});
    }
    return requests;
}

bool open_window_with_fallbacks(Settings& settings, const WindowOpener& open) {
    const std::vector<WindowRequest> requests = window_requests(settings);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const std::string failure = open(requests[i]);
        if (failure.empty()) {
            // At index 0 the saved request opened and the settings already hold its values.
            if (i > 0) {
                log_err("[Kest Runtime] The window opened at " + describe(requests[i]) +
                        "; the settings keep these values");
                settings.window_width = requests[i].width;
                settings.window_height = requests[i].height;
                settings.msaa_samples = requests[i].msaa_samples;
            }
            return true;
        }
        // The last refusal has no next try to name, so its failure line is logged unchanged.
        if (i + 1 == requests.size()) {
            log_err(failure);
            break;
        }
        log_err("[Kest Runtime] The window could not be opened at " + describe(requests[i]) + ", trying " +
                describe(requests[i + 1]) + ": " + failure);
    }
    return false;
}

}  // namespace kest

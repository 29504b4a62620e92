#include "modules/screen_factory.hpp"

#include "modules/unbuilt_screen_module.hpp"

namespace kest::modules {

std::unique_ptr<KestModule> make_screen(const ScreenRequest& request) {
    return std::make_unique<UnbuiltScreenModule>(request);
}

}  // namespace kest::modules

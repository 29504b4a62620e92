#include "import/build_driver.hpp"

#include <stdexcept>
#include <string>

namespace kest::convert {

namespace {

// Until an edition's import exists its builds fail, and say why, rather than succeed empty.
PlatformImport not_built(std::string edition) {
    return [edition = std::move(edition)](BuildRuntimeResult&, IGameSource&, const GameIdentity&,
                                          const BuildRuntimeOptions&) {
        throw std::runtime_error("This version of Kest cannot import " + edition + " yet");
    };
}

}  // namespace

const PlatformImports& built_platform_imports() {
    static const PlatformImports imports{not_built("the PlayStation 2 game disc"),
                                        not_built("the Strumlord Extra bonus disc"),
                                        not_built("the Strumlord Portable disc")};
    return imports;
}

}  // namespace kest::convert

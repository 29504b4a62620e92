#include "import/build_driver.hpp"

#include <stdexcept>
#include <string>

#include "import/bonus_import.hpp"
#include "import/ps2_import.hpp"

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
    static const PlatformImports imports{import_ps2_runtime, import_bonus_runtime,
                                        not_built("the Strumlord Portable disc")};
    return imports;
}

}  // namespace kest::convert

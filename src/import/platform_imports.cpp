/*
 * Gathers the PS2, bonus and PSP import functions into one table, built once on first use and then
 * shared.
 */
#include "import/build_driver.hpp"

#include "import/bonus_import.hpp"
#include "import/ps2_import.hpp"
#include "import/psp_import.hpp"

namespace kest::convert {

const PlatformImports& built_platform_imports() {
    static const PlatformImports imports{import_ps2_runtime, import_bonus_runtime, import_psp_runtime};
    return imports;
}

}  // namespace kest::convert

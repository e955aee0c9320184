#include "SettingsFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace kpx;

// Any file must read without failing, and a file that reads must come back
// the same after saving it and opening the saved bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const SettingsReadResult read = ReadSettingsFile(bytes);
    if (!read.ok) {
        if (read.error.isEmpty() || !read.file.detectors.isEmpty())
            std::abort();
        return 0;
    }
    const QByteArray saved = WriteSettingsFile(read.file);
    const SettingsReadResult again = ReadSettingsFile(saved);
    if (!again.ok || !(again.file == read.file) || WriteSettingsFile(again.file) != saved)
        std::abort();
    for (const SavedDetector& d : read.file.detectors) {
        for (Setting s : AllSettings) {
            if (SettingText(d, s).isEmpty())
                std::abort();
        }
    }
    return 0;
}

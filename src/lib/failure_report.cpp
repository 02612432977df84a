/*
 * Builds the start-up failure text from the given summary and error, with fixed advice around
 * them.
 */
#include "lib/failure_report.hpp"

#include "core/utf8_text.hpp"

namespace failure_report {

std::string display_path(const std::filesystem::path& path)
{
    return text::path_text(path);
}

std::string compose(
    std::string_view summary, std::string_view error, const std::optional<std::filesystem::path>& data_dir)
{
    std::string report = "Tarnovelle could not start.\n\n";
    report.append(summary).append(":\n").append(error);
    report += "\n\nStartup was stopped before Tarnovelle could finish opening. If this happened during an update, a "
              "safety backup may be available in the backups folder.";
    // Without a folder both path sections are left out; the advice stays.
    if (data_dir) {
        report += "\n\nData folder:\n" + display_path(*data_dir);
        // The path is only put together, not looked up, so the folder may not exist yet.
        report += "\n\nAutomatic backups:\n" + display_path(*data_dir / "backups");
    }
    report += "\n\nIf this keeps happening after a restart, contact support with the text above.";
    return report;
}

}

#pragma once
// The checks the window runs before an upload starts.

#include <QString>
#include <QStringList>

namespace morvu_uploader_gui::core::use_cases {

struct CsvCheckArgs {
    QString csv_path;
    QString images_dir;
    QString state_path;
    QString runtime_dir;
    int sleep_value;
};

// Every problem of the inputs and of the CSV's rows, as message texts in the order found;
// empty when the upload may start. Never throws for what it finds.
QStringList collect_csv_check_errors(const CsvCheckArgs& args);

}  // namespace morvu_uploader_gui::core::use_cases

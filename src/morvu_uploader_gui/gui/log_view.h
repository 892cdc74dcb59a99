#pragma once
// The window's log view: one paragraph of plain text per line, the newest lines kept. A long
// run writes hundreds of thousands of lines; kept whole they would cost memory without end
// and make every new line slower, so the view drops its oldest lines in bulk.

#include <QString>

class QTextEdit;

namespace morvu_uploader_gui::gui {

// A line past max_lines drops the oldest lines at once, down to keep_lines.
struct LogViewBound {
    int max_lines;
    int keep_lines;
};

inline constexpr LogViewBound kLogViewBound{.max_lines = 20000, .keep_lines = 15000};

// A longer line is shown cut to its first kLogViewLineChars characters and a mark that says how
// long it was: the view lays out each line whole, and a line with no place to break (a file
// name of megabytes) costs more than its length to wrap.
inline constexpr qsizetype kLogViewLineChars = 10000;

// Appends `line` as a new paragraph, never read as markup. The view follows the new line only
// while it was showing the end; a reader scrolled back keeps the lines in front of them, unless
// those were dropped. Returns false when the view shows the line cut.
bool append_log_line(QTextEdit& view, const QString& line, const LogViewBound& bound = kLogViewBound);

// What the view shows of `line`: the line itself, or its beginning and the mark.
QString shown_log_line(const QString& line);

}  // namespace morvu_uploader_gui::gui

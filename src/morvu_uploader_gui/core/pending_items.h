#pragma once
// The list of pending items on the upload page, read in one evaluation each time: the ids it
// lists, the box of the item just uploaded, the other items that are selected. Ids are taken
// and compared as the page holds them, code unit for code unit: the driver hands texts back
// well formed, so an id with a lone surrogate would come back as its U+FFFD twin.

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace playwright {
class Page;
}  // namespace playwright

namespace morvu_uploader_gui::core::pending_items {

// The ids (non-empty ones) of the selection checkboxes in the list's boxes, now.
QStringList listed_ids(const playwright::Page& page);

struct NewItem {
    // None of the boxes that could be the new item's decides it (see wait_for_new_item).
    bool ambiguous = false;
    bool has_checkbox = false;
    // The checkbox's id; none when it has no id attribute.
    std::optional<QString> checkbox_id;
};

// Waits (up to `timeout_ms`, across navigations) for a visible box of the list whose text
// contains `file_name` (ignoring case and runs of white space) and whose checkbox id is none of
// `listed_before`. One such box is the new item's. Of several, the one that shows exactly
// `file_name` (an element whose whole text it is) is; when that is not exactly one box, the
// answer is ambiguous. playwright::TimeoutError when no such box shows in time.
NewItem wait_for_new_item(const playwright::Page& page, const QStringList& listed_before, const QString& file_name,
                          double timeout_ms);

struct SelectedBox {
    // Its place among the page's "input.submit_items".
    int index = 0;
    std::optional<QString> id;
};

// The checkboxes "input.submit_items" of the page that are checked and whose id is not
// `item_id` (one without an id is not); those whose state cannot be read are left out.
std::vector<SelectedBox> other_selected_boxes(const playwright::Page& page, const QString& item_id);

// The selector of the list's boxes.
inline constexpr char16_t kItemBoxes[] = u"#item_submits_list .smt-box-8";

}  // namespace morvu_uploader_gui::core::pending_items

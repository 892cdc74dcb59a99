/*
 * Reads the pending-item list on a page through scripts run in the page. They give the ids of the
 * listed checkboxes, the one new item box that shows an uploaded file's name, and the other
 * checked boxes. Ids cross between page and program as arrays of UTF-16 code units (code_units and
 * units one way, from_code_units and text the other) rather than as JSON strings. listed_ids takes
 * the snapshot that wait_for_new_item then gets as listed_before, so that boxes already present
 * are skipped.
 */
#include "morvu_uploader_gui/core/pending_items.h"

#include "playwright/playwright.h"

#include <QJsonArray>
#include <QJsonObject>

namespace morvu_uploader_gui::core::pending_items {
namespace {

// Page-side helpers every script below begins with: a text as its code units and back.
const QString kUnits = QStringLiteral(
    "const units = (text) => { const out = []; for (let i = 0; i < text.length; i++) out.push(text.charCodeAt(i)); "
    "return out; };\n"
    "const text = (codes) => { let out = ''; for (const code of codes) out += String.fromCharCode(code); return out; };\n");

// Each UTF-16 unit becomes an int, so "ab" gives [97, 98]. This mirrors units() on the page side.
QJsonArray code_units(const QString& text) {
    QJsonArray units;
    for (const QChar unit : text) units.append(int(unit.unicode()));
    return units;
}

// The inverse of code_units; a value that is not an array gives an empty text.
QString from_code_units(const QJsonValue& value) {
    QString text;
    for (const QJsonValue unit : value.toArray()) text.append(QChar(char16_t(unit.toInt())));
    return text;
}

// The page sends null for a checkbox without an id. Only an array counts as an id, so an empty id
// array gives an empty text rather than nullopt.
std::optional<QString> optional_id(const QJsonValue& value) {
    if (!value.isArray()) return std::nullopt;
    return from_code_units(value);
}

}  // namespace

// Boxes whose id attribute is missing or empty are dropped by the page-side filter. The order of
// the ids is the order of the locator's matches.
QStringList listed_ids(const playwright::Page& page) {
    const QJsonValue ids = page.locator(QString::fromUtf16(kItemBoxes) + QStringLiteral(" input.submit_items"))
                               .evaluate_all(QStringLiteral("(checkboxes) => {\n") + kUnits +
                                             QStringLiteral("return checkboxes.map((box) => box.getAttribute('id'))"
                                                            ".filter((id) => id).map(units);\n}"));
    QStringList listed;
    for (const QJsonValue id : ids.toArray()) listed << from_code_units(id);
    return listed;
}

// Polls the page until exactly one box is new, visible and contains the name. A lone candidate
// wins outright. With several, only those holding an element whose normalised text equals the name
// exactly are kept; if none or more than one remain, the result is ambiguous. Containment ignores
// letter case but the exact match does not, so for "a.jpg", boxes showing "a.jpg" and "a.jpg.png"
// narrow to the first.
NewItem wait_for_new_item(const playwright::Page& page, const QStringList& listed_before, const QString& file_name,
                          double timeout_ms) {
    // The text match is that of a locator's has_text filter: white space runs made one blank,
    // zero-width spaces and soft hyphens dropped, letter case ignored. Visible as a locator
    // assertion sees it: rendered, not hidden, with a size.
    static const QString script = QStringLiteral("({ listed, name, boxes: selector }) => {\n") + kUnits + QStringLiteral(R"(
const normalize = (s) => s.replace(/[\u200b\u00ad]/g, '').trim().replace(/\s+/g, ' ');
const visible = (element) => {
  if (typeof element.checkVisibility === 'function' && !element.checkVisibility()) return false;
  if (getComputedStyle(element).visibility !== 'visible') return false;
  const rect = element.getBoundingClientRect();
  return rect.width > 0 && rect.height > 0;
};
const before = new Set(listed.map(text));
const wanted = normalize(name);
const lower = wanted.toLowerCase();
const candidates = [];
for (const box of document.querySelectorAll(selector)) {
  const checkbox = box.querySelector('input.submit_items');
  const id = checkbox ? checkbox.getAttribute('id') : null;
  if (id && before.has(id)) continue;
  if (!normalize(box.textContent || '').toLowerCase().includes(lower) || !visible(box)) continue;
  candidates.push({ box, checkbox, id });
}
if (candidates.length === 0) return false;
const shows = (box) => [box, ...box.querySelectorAll('*')].some((e) => normalize(e.textContent || '') === wanted);
const chosen = candidates.length === 1 ? candidates : candidates.filter((c) => shows(c.box));
if (chosen.length !== 1) return { ambiguous: true };
const { checkbox, id } = chosen[0];
return { ambiguous: false, checkbox: checkbox !== null, id: id === null ? null : units(id) };
})");

    // The earlier ids are sent encoded, and the page decodes them with text() into a Set.
    QJsonArray listed;
    for (const QString& id : listed_before) listed.append(code_units(id));
    const QJsonObject arg{{QStringLiteral("listed"), listed},
                          {QStringLiteral("name"), file_name},
                          {QStringLiteral("boxes"), QString::fromUtf16(kItemBoxes)}};
    // The wait ends at the first truthy result. false means there is no candidate yet, and any
    // object, an ambiguous one included, ends the wait. The page is polled every 100 ms.
    const playwright::JSHandle handle =
        page.wait_for_function(script, arg, {.timeout = timeout_ms, .polling_interval = 100});
    QJsonObject found;
    // The handle is disposed even when reading its value fails, and the read error is then
    // rethrown. A dispose error at that point is dropped so that it does not hide the read error.
    try {
        found = handle.json_value().toObject();
    } catch (...) {
        try {
            handle.dispose();
        } catch (const playwright::Error&) {
        }
        throw;
    }
    try {
        handle.dispose();
    } catch (const playwright::Error&) {
        // The page has navigated and taken the value with it.
    }
    // A missing "ambiguous" or "checkbox" reads as false, and an id sent as null becomes nullopt.
    return NewItem{.ambiguous = found.value(QLatin1String("ambiguous")).toBool(),
                   .has_checkbox = found.value(QLatin1String("checkbox")).toBool(),
                   .checkbox_id = optional_id(found.value(QLatin1String("id")))};
}

// Returns every checked submit_items box except the one whose id equals item_id. A box's index is
// its position among all of the locator's matches on the page, counted before any box is skipped.
std::vector<SelectedBox> other_selected_boxes(const playwright::Page& page, const QString& item_id) {
    // Checked as a locator's is_checked reads it: a checkbox or radio input, or an element of
    // that role with aria-checked; anything else cannot be read and is passed over.
    static const QString script = QStringLiteral("(checkboxes, own) => {\n") + kUnits + QStringLiteral(R"(
const mine = text(own);
const out = [];
checkboxes.forEach((box, index) => {
  const id = box.getAttribute('id');
  if (id === mine) return;
  let checked;
  if (box instanceof HTMLInputElement && (box.type === 'checkbox' || box.type === 'radio')) checked = box.checked;
  else if (['checkbox', 'radio'].includes(box.getAttribute('role') || '')) checked = box.getAttribute('aria-checked') === 'true';
  else return;
  if (checked) out.push({ index, id: id === null ? null : units(id) });
});
return out;
})");

    // item_id is sent as code units and decoded as `own` in the script.
    const QJsonValue selected = page.locator(QStringLiteral("input.submit_items")).evaluate_all(script, code_units(item_id));
    std::vector<SelectedBox> boxes;
    for (const QJsonValue entry : selected.toArray()) {
        const QJsonObject box = entry.toObject();
        // A box without an id attribute gets nullopt as its id.
        boxes.push_back(
            {.index = box.value(QLatin1String("index")).toInt(), .id = optional_id(box.value(QLatin1String("id")))});
    }
    return boxes;
}

}  // namespace morvu_uploader_gui::core::pending_items

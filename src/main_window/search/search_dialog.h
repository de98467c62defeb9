#pragma once

#include "main_window/search/search_targets.h"

#include <QCoroTask>

#include <functional>
#include <optional>

class QWidget;

namespace quorrel::main_window {

namespace search_ids {
inline constexpr auto dialog = "local-search-dialog";
inline constexpr auto field = "local-search-field";
inline constexpr auto results = "local-search-results";
inline constexpr auto noResults = "local-search-no-results";
// The row of the entry at that position of the full list.
QString result(int index);
} // namespace search_ids

// The leading picture of a project or organisation row, 36 pixels; null for the others, which
// get the section's or the documentation's icon.
using SearchLeadingFactory = std::function<QWidget *(const SearchTarget &target, QWidget *parent)>;

// Every row is built once when the dialog opens; typing only hides and shows them. The entry
// the user taps; none when the dialog is dismissed (Escape, a click beside it) or the context
// goes away. Enter chooses nothing.
QCoro::Task<std::optional<SearchTarget>>
showSearchDialog(QWidget *context, QList<SearchTarget> targets, SearchLeadingFactory leading = {});

} // namespace quorrel::main_window

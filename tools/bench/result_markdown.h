#pragma once
// Results as Markdown, for a page of notes or an issue tracker: the tables of
// a run, and the escaping that keeps a result's own text inside its cell.
#include <nlohmann/json.hpp>

#include <string>

// Text for one cell of a Markdown table, its control characters already
// escaped: a | would end the cell and a line end the row.
std::string markdownCell(const std::string& text);

// A run's result in Markdown: where it comes from, a table per mesh with each
// row's rate, the 95 % interval of its rounds' mean and their deviation, and
// the standard set's score where the run has one. Text from the result is
// shown with its control characters escaped.
std::string resultMarkdown(const nlohmann::ordered_json& result);

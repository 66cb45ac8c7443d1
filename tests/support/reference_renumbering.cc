/*
 * Works out in memory what a renumbering run writes. Renumber splits the files into records,
 * counts occurrences and links per ID, gives the kept IDs new numbers from 1 in ascending order
 * while printing the table, then goes through the same records again to build the targets.
 * Counting must be complete before numbering, and numbering before the targets, since new_id
 * decides which records stay.
 */
#include "tests/support/reference_renumbering.h"

#include <gtest/gtest.h>

#include "tests/support/reports.h"

// Int(7, 3) is two blanks and 7; Int(1234, 3) is ***.
std::string Int(int64_t value, int width) {
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) > width) return std::string(width, '*');
  return std::string(width - digits.size(), ' ') + digits;
}

std::vector<std::string> Records(std::string_view bytes) {
  size_t end = bytes.size();
  while (end > 0 && (bytes[end - 1] == '\x1a' || bytes[end - 1] == '\0')) --end;
  std::string_view data = bytes.substr(0, end);
  std::vector<std::string> records;
  size_t start = 0;
  while (start < data.size()) {
    size_t lf = data.find('\n', start);
    if (lf == std::string_view::npos) lf = data.size();
    std::string_view line = data.substr(start, lf - start);
    records.emplace_back(line.substr(0, line.find('\r')));
    start = lf + 1;
  }
  return records;
}

// Columns past the record's end are left out, so a short record reads as the digits it has, or as
// 0. Blanks between digits vanish too: "1 2" reads as 12.
int PlainField(const std::string& record, int start, int end) {
  std::string digits;
  for (int c = start; c <= end && c <= static_cast<int>(record.size()); ++c) {
    char ch = record[c - 1];
    if (ch != ' ' && ch != '\t') digits += ch;
  }
  if (digits.empty()) return 0;
  for (char ch : digits) {
    if (ch < '0' || ch > '9') {
      ADD_FAILURE() << "the reference reads only plain ID fields: [" << record << "]";
      return 0;
    }
  }
  return std::stoi(digits);
}

Expected Renumber(const std::vector<DataFile>& files, const Options& o) {
  // Indexed by the ID itself, so o.highest must not exceed kMaxId.
  std::vector<int64_t> occurrences(kMaxId + 1), links(kMaxId + 1);
  auto legal = [&](int id) { return id >= 1 && id <= o.highest; };
  std::vector<std::vector<std::string>> records;
  for (const DataFile& f : files) records.push_back(Records(f.bytes));

  for (size_t f = 0; f < files.size(); ++f) {
    int which = static_cast<int>(f) + 1;
    bool listed = files.size() == 1 || o.list_source == which || o.list_source == 3;
    bool counts_links = o.remove_isolates && (files.size() == 1 ? which == 1 : o.link_file == which);
    const Layout& l = files[f].layout;
    for (const std::string& r : records[f]) {
      int a = PlainField(r, l.start1, l.end1);
      int b = l.ids == 2 ? PlainField(r, l.start2, l.end2) : 0;
      if (listed) {
        if (legal(a)) ++occurrences[a];
        if (l.ids == 2 && legal(b)) ++occurrences[b];
      }
      // One ID out of range leaves the link counts of both as they were.
      if (counts_links && l.ids == 2 && legal(a) && legal(b)) ++links[a], ++links[b];
    }
  }

  Expected e;
  e.print = FileBanner();
  for (size_t f = 0; f < files.size(); ++f) e.print += kLayoutLine;
  e.print += kTableHeading;
  std::vector<int> new_id(kMaxId + 1);
  int next = 1;
  for (int i = 1; i <= o.highest; ++i) {
    bool kept = o.remove_isolates ? links[i] >= o.min_links && links[i] <= o.max_links
                                  : occurrences[i] > 0;
    if (!kept) continue;
    // 0 stays the mark of an ID not kept. next grows by at most one per ID, so a new number is not
    // above the old one and fits the field the old one was read from.
    new_id[i] = next++;
    e.print += Int(new_id[i], 7) + Int(i, 6) +
               Int(o.remove_isolates ? links[i] : occurrences[i], 5) + "\r\n";
  }
  if (next > 1 && o.remove_isolates) {
    e.print += "\r\n\r\n\r\n  Here are the nodes with less than" + Int(o.min_links, 3) +
               " or more than" + Int(o.max_links, 4) + " links.\r\n" +
               "  They will not be included in the new list of ID numbers or\r\n" +
               "  in the new data files.\r\n\r\n\r\n  Old ID#   no. links\r\n";
    for (int i = 1; i <= o.highest; ++i) {
      if (links[i] < o.min_links || links[i] > o.max_links) {
        e.print += " # " + Int(i, 6) + Int(links[i], 8) + "\r\n";
      }
    }
  }
  e.second_pass = next > 1;
  if (!e.second_pass) return e;

  for (size_t f = 0; f < files.size(); ++f) {
    const Layout& l = files[f].layout;
    std::string target;
    for (const std::string& r : records[f]) {
      int a = PlainField(r, l.start1, l.end1);
      int b = l.ids == 2 ? PlainField(r, l.start2, l.end2) : 0;
      if (!legal(a) || new_id[a] == 0) continue;
      if (l.ids == 2 && (!legal(b) || new_id[b] == 0)) continue;
      // With the default layout, new IDs 3 and 12 give 3 in column 5, a blank, and 12 in columns
      // 10 and 11. Field 2 must start after field 1 ends, or the blank count goes negative.
      std::string line = std::string(l.start1 - 1, ' ') + Int(new_id[a], l.end1 - l.start1 + 1);
      if (l.ids == 2) {
        line += std::string(l.start2 - l.end1 - 1, ' ') + Int(new_id[b], l.end2 - l.start2 + 1);
      }
      if (l.kept > 0) {
        // The end column counts from 1, so as an index from 0 it points just past the field; a
        // record that stops earlier gives blanks.
        size_t from = static_cast<size_t>(l.ids == 2 ? l.end2 : l.end1);
        std::string kept = from < r.size() ? r.substr(from, l.kept) : "";
        kept.resize(l.kept, ' ');
        line += kept;
      }
      target += line + "\r\n";
    }
    e.targets.push_back(target);
  }
  return e;
}

# renumber.awk: the renumbering of the whole-run benchmark, done by mawk as a
# yardstick. Two passes over the same data file:
#
#   mawk -f renumber.awk DATA DATA > TARGET
#
# Data lines hold two IDs in columns 1-5 and 7-11. Pass 1 counts the legal
# IDs (1..30000); the new IDs are consecutive in ascending old-ID order.
# Pass 2 writes every line whose two IDs are legal: the new IDs right-aligned
# in columns 1-5 and 7-11, column 6 blank, then the 20 characters of columns
# 12-31 (blanks past the line's end), then CR LF. A CR ends a line's data.
# Fields are taken as awk numbers, which is what the product reads for
# right-aligned digits with blanks before them (the generated data).

BEGIN {
  highest = 30000
  blanks = sprintf("%20s", "")
}

FNR == 1 {
  if (++pass == 2) {
    n = 0
    for (i = 1; i <= highest; i++)
      if (i in count) newid[i] = ++n
  }
}

{
  line = $0
  cr = index(line, "\r")
  if (cr) line = substr(line, 1, cr - 1)
  a = substr(line, 1, 5) + 0
  b = substr(line, 7, 5) + 0
}

pass == 1 {
  if (a >= 1 && a <= highest) count[a]++
  if (b >= 1 && b <= highest) count[b]++
  next
}

a >= 1 && a <= highest && b >= 1 && b <= highest {
  kept = substr(line, 12, 20)
  if (length(kept) < 20) kept = kept substr(blanks, 1, 20 - length(kept))
  printf "%5d %5d%s\r\n", newid[a], newid[b], kept
}

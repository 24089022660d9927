/* The qsort of libimagequant on Windows: a top-down merge sort, as glibc's qsort
 * is. The C library's qsort may put elements that compare equal in any order:
 * glibc's keeps them in their input order, msvcrt's does not. libimagequant
 * sorts colours and boxes with ties (and with comparators that never answer 0),
 * so the palette it picks follows the sort's choices; with this one the Windows
 * build picks the palette the Linux one does. */
#include <stdlib.h>
#include <string.h>

typedef int (*dibflt_compare)(const void*, const void*);

static void merge_runs(char* base, char* scratch, size_t count, size_t size, dibflt_compare compare) {
  if (count < 2) return;
  const size_t half = count / 2;
  merge_runs(base, scratch, half, size, compare);
  merge_runs(base + half * size, scratch, count - half, size, compare);
  char* left = base;
  char* const left_end = base + half * size;
  char* right = left_end;
  char* const right_end = base + count * size;
  char* out = scratch;
  /* The left element goes first unless it compares above the right one: stable, and with a
   * comparator that never answers 0 the same choices as glibc's merge make. */
  while (left < left_end && right < right_end) {
    if (compare(left, right) <= 0) {
      memcpy(out, left, size);
      left += size;
    } else {
      memcpy(out, right, size);
      right += size;
    }
    out += size;
  }
  memcpy(out, left, (size_t)(left_end - left));
  out += left_end - left;
  memcpy(out, right, (size_t)(right_end - right));
  memcpy(base, scratch, count * size);
}

void dibflt_stable_qsort(void* base, size_t count, size_t size, dibflt_compare compare) {
  if (count < 2 || size == 0) return;
  char* scratch = count <= ((size_t)-1) / size ? malloc(count * size) : NULL;
  if (scratch != NULL) {
    merge_runs(base, scratch, count, size, compare);
    free(scratch);
    return;
  }
  /* Without memory for a merge: insertion by swaps of neighbours, stable as well. */
  char* bytes = base;
  for (size_t i = 1; i < count; ++i) {
    for (size_t j = i; j > 0 && compare(bytes + j * size, bytes + (j - 1) * size) < 0; --j) {
      char* a = bytes + (j - 1) * size;
      char* b = bytes + j * size;
      for (size_t k = 0; k < size; ++k) {
        const char t = a[k];
        a[k] = b[k];
        b[k] = t;
      }
    }
  }
}

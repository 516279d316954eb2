/* Columns: how the fenwick_mex gateway hands over many structs at once. A struct array of n elements made field by
 * field through the MEX API costs one mxArray per value (millions for a large tree, and Octave's MEX layer spends
 * far longer on each than on the value); instead each field is one column, a few arrays for all n elements, which
 * the package turns into the struct array with MATLAB's own struct() and mat2cell (Recording.m):
 *   numbers   an n x 1 double column          logicals  an n x 1 logical column
 *   texts     {characters of all n texts one after the other (a row), n x 1 lengths}
 *   vectors   an n x width double matrix, a vector per row
 * Each field is set in the order of its table, row after row; a field set out of order fails at once. */
#include <string.h>

#include "mex_gateway.h"

typedef struct column {
    mxArray* array; /* numbers, logicals, vectors: filled in place */
    mxChar* characters;
    size_t used, capacity; /* of characters */
    double* lengths;
} column;

struct mex_columns {
    const mex_field* fields;
    int count;
    size_t rows, width, row;
    int next;
    column* columns;
};

mex_columns* mex_columns_new(const mex_field* fields, int count, size_t rows, size_t width) {
    mex_columns* c = mxCalloc(1, sizeof *c);
    c->fields = fields;
    c->count = count;
    c->rows = rows;
    c->width = width;
    c->columns = mxCalloc((size_t)count, sizeof *c->columns);
    for (int k = 0; k < count; ++k) {
        column* to = &c->columns[k];
        switch (fields[k].kind) {
            case FIELD_NUMBER: to->array = mxCreateDoubleMatrix(rows, 1, mxREAL); break;
            case FIELD_LOGICAL: to->array = mxCreateLogicalMatrix(rows, 1); break;
            case FIELD_VECTOR: to->array = mxCreateDoubleMatrix(rows, width, mxREAL); break;
            case FIELD_TEXT: to->lengths = mxCalloc(rows + 1, sizeof *to->lengths); break;
            case FIELD_CHILDREN: break;
        }
    }
    return c;
}

void mex_columns_row(mex_columns* c, size_t row) {
    c->row = row;
    c->next = 0;
}

/* The column of the field that comes next in the row, which must be `name` of `kind`. */
static column* next(mex_columns* c, const char* name, mex_field_kind kind) {
    while (c->next < c->count && c->fields[c->next].kind == FIELD_CHILDREN) ++c->next;
    if (c->next >= c->count || c->fields[c->next].kind != kind || strcmp(c->fields[c->next].name, name) != 0)
        mex_fail("fenwick:INTERNAL", "the gateway sets the field '%s' out of order", name);
    return &c->columns[c->next++];
}

void mex_set_number(mex_columns* c, const char* name, double value) {
    mxGetDoubles(next(c, name, FIELD_NUMBER)->array)[c->row] = value;
}

void mex_set_logical(mex_columns* c, const char* name, int value) {
    mxGetLogicals(next(c, name, FIELD_LOGICAL)->array)[c->row] = value != 0;
}

void mex_set_vector(mex_columns* c, const char* name, const double* values) {
    double* to = mxGetDoubles(next(c, name, FIELD_VECTOR)->array) + c->row;
    for (size_t k = 0; k < c->width; ++k) to[k * c->rows] = values[k];
}

static void append(column* to, mxChar character) {
    if (to->used == to->capacity) {
        to->capacity = to->capacity ? 2 * to->capacity : 256;
        to->characters = mxRealloc(to->characters, to->capacity * sizeof *to->characters);
    }
    to->characters[to->used++] = character;
}

void mex_set_text(mex_columns* c, const char* name, const char* stored, size_t capacity) {
    column* to = next(c, name, FIELD_TEXT);
    size_t start = to->used;
    for (size_t k = 0; k < capacity && stored[k] != '\0'; ++k) {
        unsigned char byte = (unsigned char)stored[k];
#if defined(HAVE_OCTAVE)
        /* Octave's characters are UTF-8: a stored byte (Latin-1, as Python reads it) is one or two of them. */
        if (byte >= 0x80) {
            append(to, (mxChar)(0xC0 | byte >> 6));
            byte = (unsigned char)(0x80 | (byte & 0x3F));
        }
#endif
        /* MATLAB's characters are UTF-16, whose first 256 code points are Latin-1's. */
        append(to, (mxChar)byte);
    }
    to->lengths[c->row] = (double)(to->used - start);
}

static mxArray* texts(const column* from, size_t rows) {
    mwSize size[2] = {1, (mwSize)from->used};
    mxArray* characters = mxCreateCharArray(2, size);
    if (from->used > 0) memcpy(mxGetChars(characters), from->characters, from->used * sizeof *from->characters);
    mxArray* lengths = mxCreateDoubleMatrix(rows, 1, mxREAL);
    if (rows > 0) memcpy(mxGetDoubles(lengths), from->lengths, rows * sizeof *from->lengths);
    mxArray* text = mxCreateCellMatrix(1, 2);
    mxSetCell(text, 0, characters);
    mxSetCell(text, 1, lengths);
    return text;
}

mxArray* mex_columns_array(mex_columns* c) {
    const char* names[64];
    int count = 0;
    for (int k = 0; k < c->count; ++k)
        if (c->fields[k].kind != FIELD_CHILDREN) names[count++] = c->fields[k].name;
    mxArray* s = mxCreateStructMatrix(1, 1, count, names);
    for (int k = 0, f = 0; k < c->count; ++k) {
        const column* from = &c->columns[k];
        if (c->fields[k].kind == FIELD_CHILDREN) continue;
        mxSetFieldByNumber(s, 0, f++, c->fields[k].kind == FIELD_TEXT ? texts(from, c->rows) : from->array);
    }
    return s;
}

/* h = fnv1a(x): the FNV-1a digest of the bytes of the numeric array x, as the 16 hexadecimal digits that the walk
 * programs (tests/walk) print for a load; of nothing for an empty array. */
#include <inttypes.h>
#include <stdio.h>

#include "mex.h"

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    (void)nlhs;
    if (nrhs != 1 || !(mxIsNumeric(prhs[0]) || mxIsLogical(prhs[0])) || mxIsComplex(prhs[0]))
        mexErrMsgIdAndTxt("fnv1a:argument", "fnv1a takes one real numeric array");
    const uint8_t* bytes = mxGetData(prhs[0]);
    size_t size = mxGetNumberOfElements(prhs[0]) * mxGetElementSize(prhs[0]);
    uint64_t hash = 14695981039346656037ull;
    for (size_t k = 0; k < size; ++k) hash = (hash ^ bytes[k]) * 1099511628211ull;
    char text[17];
    snprintf(text, sizeof text, "%016" PRIx64, hash);
    plhs[0] = mxCreateString(text);
}

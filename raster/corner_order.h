#pragma once
// The one order both triangle rasterizers give their corners: top, middle and
// bottom by row, with ties settled by this exact tree so that the same corners
// always take the same roles.

template <typename Corner>
struct CornerOrder {
    const Corner* top;
    const Corner* middle;
    const Corner* bottom;
};

template <typename Corner>
inline CornerOrder<Corner> orderByRow(const Corner* const corners[3])
{
    const Corner* const c0 = corners[0];
    const Corner* const c1 = corners[1];
    const Corner* const c2 = corners[2];
    if (c0->y < c1->y) {
        if (c0->y < c2->y)
            return c1->y < c2->y ? CornerOrder<Corner>{c0, c1, c2} : CornerOrder<Corner>{c0, c2, c1};
        return {c2, c0, c1};
    }
    if (c1->y < c2->y)
        return c0->y < c2->y ? CornerOrder<Corner>{c1, c0, c2} : CornerOrder<Corner>{c1, c2, c0};
    return {c2, c1, c0};
}

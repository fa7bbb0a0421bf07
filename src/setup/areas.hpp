// Triangle geometry: the inverse double areas of the four triangles of every element, and summed element areas.
#pragma once

namespace tolvena {

// Twice the signed area of the triangle with corners a, b, c in that order: the sum of the three
// cross products of the corner coordinates, positive for x growing with i and z falling with j.
inline double tri_det(double xa, double za, double xb, double zb, double xc, double zc) {
    return (xa * zb - za * xb) + (xb * zc - zb * xc) + (xc * za - zc * xa);
}

// Sets area(k,j,i) = 1/(2A) of the four triangles of every element from cord; stops (41) on the
// first negative one.
void init_areas();

// Summed area (m2) of the elements of phase iph, or of all elements when iph is 0.
double total_area(int iph);

}  // namespace tolvena

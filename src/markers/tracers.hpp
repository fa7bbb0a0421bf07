// The single tracer and the element searches shared with the surface tracking.
#pragma once

namespace tolvena {

void init_tracer();
void remesh_tracer();

// Element column of a point from the top row of nodes: c is the first node column from 2 on
// with x(1,c) >= xp, and the column is c - 1; 0 for a point at or left of the top-left node,
// nx - 1 for a point right of the last node.
int column_search(double xp);

// Element of a point from the node column of its element column: row 0 above the top node,
// nz - 1 below the bottom node. Node column ie is clamped to 1..nx - 1 before it is read.
void one_column_search(double xp, double zp, int& ie, int& je);

// Element of a point from the node columns on both sides of it (the tracer after remeshing
// and the surface points). Where both columns give the same first node row at or below the
// point, the row above it; otherwise the line between the last nodes above the point in the
// two columns decides between the left column's row and the one above it. A point at or above
// the top node of one column is placed by the element edges between the two columns' rows
// instead. The column is clamped to 1..nx - 1; rows stop at nz.
void two_column_search(double xp, double zp, int& ie, int& je);

}  // namespace tolvena

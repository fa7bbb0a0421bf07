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
// and the surface points): the row of the element of column ie whose top edge lies above the
// point and whose bottom edge lies at or below it. The column is clamped to 1..nx - 1; the
// row is 0 for a point at or above the top edge and nz - 1 for a point below the bottom.
void two_column_search(double xp, double zp, int& ie, int& je);

}  // namespace tolvena

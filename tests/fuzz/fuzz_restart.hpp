// The saved run that the two restart fuzz targets continue: three saves of a 4 x 3 element
// model, made once in the scratch directory.
#pragma once

#include <string>

namespace tolvena::fuzz {

// Makes the saves; returns the text of their index "_contents.rs".
std::string make_saves();

}  // namespace tolvena::fuzz

// Unit conversions.
#include "grid/grid_module.h"

double Util_MetersToFeet(double metres) { return metres * 3.2808; }

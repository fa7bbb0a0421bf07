// The model that `template` writes: a small continental rift that runs in seconds. The comment
// line above each statement is added from the table when it is written.
#include "apps/tolvena_params/tool.hpp"

namespace tolvena::params_tool {

const char* const template_data =
    R"(; tolvena parameter file written by `tolvena-params template`: a small continental rift,
; 40 x 16 elements over 120 x 30 km, pulled apart at 1 cm/yr on each side for 2 Myr, with a
; weak line of softened crust at the centre. Change it with `tolvena-params set`, check it
; with `tolvena-params check`, read it with `tolvena-params explain`.
40 16
0. 0.
120.e3 -30.e3
0
0
0
0. 60.e3 -5.e3
0. 100
0. 0.
4
1 1 17 10 -3.168e-10 0. 0. 0. 0. 0. 0. 0. 0.
3 1 17 10  3.168e-10 0. 0. 0. 0. 0. 0. 0. 0.
2 1 41 1 0. 0. 0. 0. 0. 0. 0. 0. 0.
4 1 41 40 0. 0. 0. 0. 0. 0. 0. 0. 0.
0 0. 1 0. 0.
10.
0
0
0
0.
600.
0. 10.
1 600.
0. 1 1 1 1
0
none
0.
0 600.
0 0 0 0 0 0 0 0
2
12 1.e24 2800. 3.e-5 0. 4. 1.1e-4 2.23e5 3.e10 3.e10 2.e7 0. 30. 0. 0. 2.5 1000. 1100. 1300. 1200. 0.1
12 1.e24 2800. 3.e-5 0. 4. 1.1e-4 2.23e5 3.e10 3.e10 2.e7 0. 30. 0. 0. 2.5 1000. 1100. 1300. 1200. 0.1
0
none
1
1
1 16 1
1
19 22 6 9 1 4 0.5
1.e9
0
3
0.   30. 0. 2.e7
0.5  10. 0. 2.e6
1.e3 10. 0. 2.e6
0.
1.e21 1.e25 0 0.
0 60.e3 -30.e3 0. 20.e3
0 0 20 20 1 5 0. 0.
1100. 1300. 0. 0. 1 0. 0 0 0. 0 0. 0. 0. 0.
1 3 100 10.
1.
1.e-6 0.
0. 0.
2
0. 1.e-3 1.e-3
10
10
10
10
1. 0.001 0.01
0.5 0.1
0
1 2
0.8 1 1
2000.
100.
250.
1 1 1 1 1 1 1 1 1 1 0 1 1 0 0 0 0 0 0 1 0
0
500.
0
)";

}  // namespace tolvena::params_tool

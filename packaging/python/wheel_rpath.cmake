# cmake -DFILE=_dcafft....so -P wheel_rpath.cmake: the extension as the wheel
# lays it out finds its libraries in lib/ beside it.
file(RPATH_SET FILE "${FILE}" NEW_RPATH "$ORIGIN/lib")

// What web/bridge.cpp takes of Emscripten, for building it natively in the
// bridge fuzzer: EM_JS declares the function, which the fuzzer defines in
// place of the page's JavaScript; EMSCRIPTEN_KEEPALIVE keeps nothing.
#pragma once

#define EMSCRIPTEN_KEEPALIVE
#define EM_JS(ret, name, params, ...) ret name params

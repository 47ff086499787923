// Put before a WebAssembly program that runs under Node (a test): the
// program reads its .wasm beside its .js itself, since Node's fetch takes
// no file paths, and takes Node's environment variables, which emscripten's
// getenv does not see by default.
if (typeof process === 'object' && process.versions && process.versions.node) {
  if (!Module['wasmBinary']) {
    Module['wasmBinary'] = require('fs').readFileSync(__filename.replace(/\.js$/, '.wasm'));
  }
  Module['preRun'] = [].concat(Module['preRun'] || [], function () {
    if (typeof ENV !== 'undefined') Object.assign(ENV, process.env);
  });
}

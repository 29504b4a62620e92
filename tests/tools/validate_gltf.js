// Validates one glTF file with the Khronos glTF validator.
//   node validate_gltf.js <gltf-validator package folder> <file.gltf|file.glb>
// Prints "errors <n> warnings <n>", then one line per error or warning (severity, code,
// JSON pointer, message). External resources (buffers, images) are read from the file's own
// folder. Exits 0 when the validator ran, whatever it found; 2 when it could not run.
'use strict';

const fs = require('fs');
const path = require('path');

async function main() {
  const [packageFolder, file] = process.argv.slice(2);
  if (!packageFolder || !file) throw new Error('usage: validate_gltf.js <package folder> <file>');
  const validator = require(path.resolve(packageFolder));
  const folder = path.dirname(path.resolve(file));
  const report = await validator.validateBytes(new Uint8Array(fs.readFileSync(file)), {
    uri: path.basename(file),
    maxIssues: 0,
    externalResourceFunction: (uri) =>
      new Promise((resolve, reject) => {
        fs.readFile(path.resolve(folder, decodeURIComponent(uri)), (error, data) =>
          error ? reject(error.toString()) : resolve(new Uint8Array(data)));
      }),
  });
  const issues = report.issues;
  const lines = [`errors ${issues.numErrors} warnings ${issues.numWarnings}`];
  for (const message of issues.messages) {
    if (message.severity > 1) continue;  // infos and hints
    const severity = message.severity === 0 ? 'error' : 'warning';
    lines.push(`${severity} ${message.code} ${message.pointer || ''} ${message.message}`);
  }
  console.log(lines.join('\n'));
}

main().catch((error) => {
  console.error(String(error));
  process.exit(2);
});

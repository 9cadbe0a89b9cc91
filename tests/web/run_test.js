// run_test.js FILE: runs one browser test file (node --test FILE) and exits with its status, or,
// when what it needs is not there, says why and exits with SKIPPED, which CTest counts as a
// skip (SKIP_RETURN_CODE): a plain `ctest` after a desktop build has no page to test.
// scripts/test-web.sh sets SPIRAL_WEB_REQUIRED=1, and there the same reason fails the test.
//
// DEPENDENCIES: node's standard library; SPIRAL_WEB_DIST and SPIRAL_WEB_NODE_MODULES as
//               harness.js reads them.
'use strict';

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const SKIPPED = 77;

function missing() {
    const dist = process.env.SPIRAL_WEB_DIST || '';
    if (!fs.existsSync(path.join(dist, 'spiral.html'))) {
        return 'the page is not built: run scripts/test-web.sh';
    }
    const modules = process.env.SPIRAL_WEB_NODE_MODULES || '';
    if (!fs.existsSync(path.join(modules, 'puppeteer-core'))) {
        return 'puppeteer-core is not installed: run scripts/test-web.sh';
    }
    return null;
}

const reason = missing();
if (reason !== null) {
    if (process.env.SPIRAL_WEB_REQUIRED === '1') {
        console.error(`run_test.js: ${reason}`);
        process.exit(1);
    }
    console.log(`run_test.js: skipped: ${reason}`);
    process.exit(SKIPPED);
}
const run = spawnSync(process.execPath, ['--test', process.argv[2]], { stdio: 'inherit' });
process.exit(run.status === null ? 1 : run.status);

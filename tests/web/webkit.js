// webkit.js: WebKitGTK for the browser tests, driven through its WebDriver server
// (WebKitWebDriver, which starts MiniBrowser) with plain W3C WebDriver over HTTP, under an Xvfb
// of its own. harness.js gives the tests the same browser and tab objects for every engine;
// this is WebKit's side of them.
//
// Not composited (WEBKIT_DISABLE_COMPOSITING_MODE=1): in its composited mode WebKitGTK draws
// through OpenGL, which under Xvfb is llvmpipe on the CPU (docs/web.md has the figures).
//
// WebDriver runs no script before the page's own, so harness.js's server puts the page's error
// and console recorder (RECORDER below) at the top of the page it serves to WebKit.
//
// DEPENDENCIES: node's standard library (fetch included); Debian's webkit2gtk-driver and xvfb.
'use strict';

const { spawn } = require('node:child_process');
const net = require('node:net');

const DRIVER = '/usr/bin/WebKitWebDriver';
const XVFB = '/usr/bin/Xvfb';
const SCREEN = '1600x1500x24';
const START_TIMEOUT_MS = 20000;
const ESCAPE_KEY = '\uE00C'; // WebDriver's code for Escape

// Recorded into window.__spiralRecord from the page's first script on: uncaught errors,
// unhandled rejections, and every console message with its type.
const RECORDER = `(function () {
  const record = {console: [], errors: []};
  window.__spiralRecord = record;
  window.addEventListener('error', (event) => {
    record.errors.push(String(event.error && event.error.message || event.message));
  });
  window.addEventListener('unhandledrejection', (event) => {
    record.errors.push(String(event.reason && event.reason.message || event.reason));
  });
  for (const type of ['log', 'info', 'warn', 'error', 'debug']) {
    const original = console[type].bind(console);
    console[type] = (...values) => {
      record.console.push({type: type === 'warn' ? 'warning' : type, text: values.map(String).join(' ')});
      original(...values);
    };
  }
})();`;

function freePort() {
    return new Promise((resolve, reject) => {
        const server = net.createServer();
        server.once('error', reject);
        server.listen(0, '127.0.0.1', () => {
            const { port } = server.address();
            server.close(() => resolve(port));
        });
    });
}

// An Xvfb on a display number it picks itself (-displayfd).
async function startXvfb() {
    const xvfb = spawn(XVFB, ['-displayfd', '3', '-screen', '0', SCREEN, '-nolisten', 'tcp'],
                       {stdio: ['ignore', 'ignore', 'pipe', 'pipe']});
    let stderr = '';
    xvfb.stderr.on('data', (data) => { stderr += data; });
    const display = await new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`Xvfb did not start: ${stderr}`)), START_TIMEOUT_MS);
        xvfb.stdio[3].once('data', (data) => { clearTimeout(timer); resolve(String(data).trim()); });
        xvfb.once('exit', (code) => { clearTimeout(timer); reject(new Error(`Xvfb ended (${code}): ${stderr}`)); });
    });
    return {process: xvfb, display: `:${display}`};
}

function stop(child) {
    return new Promise((resolve) => {
        if (child.exitCode !== null || child.signalCode !== null) {
            resolve();
            return;
        }
        child.once('exit', () => resolve());
        child.kill('SIGTERM');
    });
}

class WebDriverError extends Error {}

// One WebDriver session's commands.
class Session {
    constructor(base, id) {
        this.base = base;
        this.id = id;
        this.current = null; // the window handle commands go to
        this.home = null;    // the session's first window, kept empty
    }

    async command(method, path, body) {
        const response = await fetch(`${this.base}/session/${this.id}${path}`, {
            method,
            headers: {'Content-Type': 'application/json; charset=utf-8'},
            body: body === undefined ? undefined : JSON.stringify(body),
        });
        const reply = await response.json();
        if (!response.ok) {
            const value = reply.value || {};
            throw new WebDriverError(`WebDriver ${method} ${path}: ${value.error}: ${value.message}`);
        }
        return reply.value;
    }

    async use(handle) {
        if (this.current !== handle) {
            await this.command('POST', '/window', {handle});
            this.current = handle;
        }
    }
}

// A tab of the session's: its window's handle, and what harness.js's tabs offer.
class WebKitTab {
    constructor(session, handle, size) {
        this.session = session;
        this.handle = handle;
        this.size = size; // the window's, when shown
    }

    async goto(url) {
        await this.session.use(this.handle);
        await this.session.command('POST', '/url', {url});
    }

    // `fn` run in the page with the JSON-able `args`; its result (awaited when a promise).
    async evaluate(fn, ...args) {
        await this.session.use(this.handle);
        const script = `const done = arguments[arguments.length - 1];
            Promise.resolve().then(() => (${fn}).apply(null, Array.from(arguments).slice(0, -1)))
                .then((value) => done({value: value === undefined ? null : value}),
                      (error) => done({error: String(error && error.stack || error)}));`;
        const result = await this.session.command('POST', '/execute/async', {script, args});
        if (result && result.error !== undefined) {
            throw new Error(`in the page: ${result.error}`);
        }
        return result.value;
    }

    async title() {
        await this.session.use(this.handle);
        return this.session.command('GET', '/title');
    }

    async keyDown(key) {
        if (key !== 'Escape') {
            throw new Error(`no WebDriver key for ${key}`);
        }
        await this.session.use(this.handle);
        await this.session.command('POST', '/actions', {actions: [
            {type: 'key', id: 'keyboard', actions: [{type: 'keyDown', value: ESCAPE_KEY}]}]});
    }

    async records() {
        const record = await this.evaluate(() => window.__spiralRecord || null);
        if (!record) {
            throw new Error('the page has no recorder (not served by harness.js?)');
        }
        return record;
    }

    // MiniBrowser's tabs made through WebDriver stay behind the one in front, and switching
    // to one does not bring it forward: the window minimised is the background here.
    async hide() {
        await this.session.use(this.handle);
        await this.session.command('POST', '/window/minimize', {});
    }

    async show() {
        await this.session.use(this.handle);
        await this.session.command('POST', '/window/rect', this.size);
    }

    async close() {
        await this.session.use(this.handle);
        await this.session.command('DELETE', '/window');
        // Commands need a window to go to: the empty one.
        this.session.current = null;
        await this.session.use(this.session.home);
    }
}

// Xvfb, WebKitWebDriver and one session; each page opened in a window of its own, in front.
// The session's first window stays empty: a session ends with its last window.
async function launch({width, height}) {
    const size = {width, height};
    const xvfb = await startXvfb();
    const port = await freePort();
    const driver = spawn(DRIVER, [`--port=${port}`, '--host=127.0.0.1'], {
        env: {...process.env, DISPLAY: xvfb.display, WEBKIT_DISABLE_COMPOSITING_MODE: '1'},
        stdio: ['ignore', 'ignore', 'pipe'],
    });
    let driverErrors = '';
    driver.stderr.on('data', (data) => { driverErrors += data; });
    const base = `http://127.0.0.1:${port}`;
    const close = async () => {
        await stop(driver);
        await stop(xvfb.process);
    };
    try {
        const until = Date.now() + START_TIMEOUT_MS;
        for (;;) {
            try {
                await fetch(`${base}/status`);
                break;
            } catch (error) {
                if (Date.now() > until || driver.exitCode !== null) {
                    throw new Error(`WebKitWebDriver did not start: ${driverErrors}`);
                }
                await new Promise((resolve) => setTimeout(resolve, 50));
            }
        }
        const response = await fetch(`${base}/session`, {
            method: 'POST',
            headers: {'Content-Type': 'application/json; charset=utf-8'},
            body: JSON.stringify({capabilities: {alwaysMatch: {
                'webkitgtk:browserOptions': {args: ['--automation']}}}}),
        });
        const reply = await response.json();
        if (!response.ok) {
            throw new Error(`no WebDriver session: ${JSON.stringify(reply.value)}`);
        }
        const session = new Session(base, reply.value.sessionId);
        session.home = await session.command('GET', '/window');
        session.current = session.home;
        return {
            engine: 'webkit',
            async open(url) {
                const {handle} = await session.command('POST', '/window/new', {type: 'window'});
                const tab = new WebKitTab(session, handle, size);
                await tab.show();
                await tab.goto(url);
                return tab;
            },
            async close() {
                try {
                    await fetch(`${base}/session/${session.id}`, {method: 'DELETE'});
                } finally {
                    await close();
                }
            },
        };
    } catch (error) {
        await close();
        throw error;
    }
}

module.exports = { launch, RECORDER };

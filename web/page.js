// The page around the editor: it lets the user pick the save, starts the program on it
// (web/main.cpp) and gives it the canvas and the keyboard's events (web/web_display.cpp).
// The program runs only between a pick and its end; nothing of it runs while it waits for
// a key. `window.saveEditor.start(source)` is the one way in, for the buttons and tests.
(function () {
    'use strict';
    const canvas = document.getElementById('screen');
    const context = canvas.getContext('2d', {alpha: false});
    const status = document.getElementById('status');
    const folderButton = document.getElementById('pick-folder');
    const fileInput = document.getElementById('pick-file');
    const inPlace = typeof window.showDirectoryPicker === 'function';

    function say(text) {
        status.textContent = text;
    }

    // The keyboard's events, queued for the program; `wake` is set by the host while the
    // program sleeps for them (host/web/host.js). The types are web::PageKeyEvent's.
    const kDown = 0, kUp = 1, kFocusGained = 2, kFocusLost = 3;
    const keys = {
        events: [],
        wake: null,
        readable() {
            return this.events.length > 0;
        },
        take() {
            return this.events.shift() || null;
        },
        drop() {
            this.events.length = 0;
        },
        push(event) {
            this.events.push(event);
            if (this.wake) this.wake();
        },
    };

    function modifiersOf(event) {
        const held = (name) => event.getModifierState && event.getModifierState(name);
        return (event.shiftKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) | (event.altKey ? 4 : 0) |
               (held('AltGraph') ? 8 : 0) | (held('NumLock') ? 16 : 0) |
               (event.metaKey ? 32 : 0);
    }

    let running = false;
    function onKey(event) {
        if (!running) return;
        // The page's own shortcuts stay the browser's: Meta with anything.
        if (!event.metaKey) event.preventDefault();
        keys.push({type: event.type === 'keydown' ? kDown : kUp, code: event.code || '',
                   key: event.key || '', modifiers: modifiersOf(event), repeat: event.repeat});
    }
    function onFocus(event) {
        if (!running) return;
        keys.push({type: event.type === 'focus' ? kFocusGained : kFocusLost, code: '', key: '',
                   modifiers: 0, repeat: false});
    }
    window.addEventListener('keydown', onKey);
    window.addEventListener('keyup', onKey);
    window.addEventListener('focus', onFocus);
    window.addEventListener('blur', onFocus);
    // A new size is drawn at the program's next Present, which its wake brings.
    window.addEventListener('resize', () => {
        if (running && keys.wake) keys.wake();
    });

    // The largest whole scale at which the picture fits the page's width and its height
    // below the canvas's top, at least 1.
    function scale() {
        const width = document.documentElement.clientWidth;
        const height = window.innerHeight - Math.max(0, canvas.getBoundingClientRect().top);
        return Math.max(1, Math.floor(Math.min(width / 640, height / 480)));
    }

    const page = {
        keys,
        scale,
        size(width, height) {
            canvas.width = width;
            canvas.height = height;
            canvas.style.width = width + 'px';
            canvas.style.height = height + 'px';
            context.fillStyle = '#000';
            context.fillRect(0, 0, width, height);
        },
        show(rgba, width, top, rows) {
            context.putImageData(new ImageData(new Uint8ClampedArray(rgba), width, rows), 0, top);
        },
        blank() {
            context.fillStyle = '#000';
            context.fillRect(0, 0, canvas.width, canvas.height);
        },
        ended(code, stored, reason) {
            running = false;
            document.body.dataset.state = 'ended';
            page.outcome = {code, stored, reason};
            const again = ' Pick the save again to edit it once more.';
            if (code !== 0)
                say('The editor ended with error ' + code + ': ' + reason + '.' + again);
            else if (!stored)
                say('The editor ended without writing anything.' + again);
            else if (page.downloaded)
                say('The edited save was offered as a download as ' + page.downloaded +
                    ': put it in place of the old one in the game\'s folder (keep the old one ' +
                    'as the backup).' + again);
            else
                say('The save was written in place; its old state is in its backup beside it.' +
                    again);
            if (page.onEnded) page.onEnded(page.outcome);
        },
        outcome: null,
        downloaded: null,
        onEnded: null,
        // For tests: called with the bytes of each key the program takes.
        tookKey: null,
    };

    function offerDownload(name, bytes) {
        const link = document.createElement('a');
        link.href = URL.createObjectURL(new Blob([bytes], {type: 'application/octet-stream'}));
        link.download = name;
        document.body.appendChild(link);
        link.click();
        link.remove();
        page.downloaded = name;
    }

    // source: {directory: a folder handle} or {file: {name, bytes}}.
    function start(source) {
        if (running) return Promise.reject(new Error('the editor is running'));
        running = true;
        keys.drop();
        page.outcome = null;
        page.downloaded = null;
        document.body.dataset.state = 'running';
        say(source.directory ? 'Editing the save in its folder, in place.'
                             : 'Editing ' + source.file.name + '; "Y" offers it as a download.');
        canvas.focus();
        // A fault of the program's own (it never comes back from one) ends it in words.
        const stopped = (what) => {
            running = false;
            document.body.dataset.state = 'ended';
            say('The editor stopped on a fault of its own (' + what + '); nothing more is ' +
                'written. Reload the page to start again.');
        };
        // The runtime's quit comes with every return from the program's entry (its first
        // wait too): only what is not such an exit is a fault.
        const quit = (code, error) => {
            if (!error || error.name !== 'ExitStatus') stopped(String(error));
            throw error;
        };
        return SaveEditor({saveSource: source, page, offerDownload, noExitRuntime: true,
                           onAbort: stopped, quit});
    }

    folderButton.hidden = !inPlace;
    folderButton.addEventListener('click', async () => {
        let directory;
        try {
            directory = await window.showDirectoryPicker({id: 'save', mode: 'readwrite'});
        } catch (error) {
            return;  // the user closed the picker
        }
        start({directory});
    });
    document.getElementById('open-file').addEventListener('click', () => fileInput.click());
    fileInput.addEventListener('change', async () => {
        const file = fileInput.files[0];
        fileInput.value = '';
        if (file) start({file: {name: file.name, bytes: new Uint8Array(await file.arrayBuffer())}});
    });

    window.saveEditor = {start, page, inPlace};
})();

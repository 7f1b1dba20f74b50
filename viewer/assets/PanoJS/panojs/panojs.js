/*
 * A small zoom-and-pan viewer for the PanoJS tile layout written by Ombrix Tools:
 *   <folder><layer>_<column>_<row>.<ext>, each number five digits wide, counted from 0;
 *   layer 0 is the full resolution, each higher layer half the size of the one below, up to the
 *   first layer whose larger side fits one tile.
 * Tiles are plain image loads, so the page works from a web server and straight from disk.
 *
 * Usage: new PanoJS(element, {width, height, tileSize, ext, folder})
 * Mouse wheel and the + / - buttons zoom, dragging pans, the home button shows the whole image.
 */
(function (global) {
    "use strict";

    function pad5(n) {
        var s = String(n);
        while (s.length < 5) s = "0" + s;
        return s;
    }

    // Halvings of the larger side until it fits one tile: the number of the top layer.
    function topLayer(width, height, tileSize) {
        var m = Math.max(width, height), n = 0;
        while (m > tileSize) {
            n++;
            m = Math.floor(m / 2);
        }
        return n;
    }

    function el(tag, className, parent) {
        var e = document.createElement(tag);
        if (className) e.className = className;
        if (parent) parent.appendChild(e);
        return e;
    }

    function PanoJS(container, options) {
        this.width = options.width;
        this.height = options.height;
        this.tileSize = options.tileSize;
        this.ext = options.ext || "jpg";
        this.folder = options.folder || "img/";
        this.maxLayer = topLayer(this.width, this.height, this.tileSize);
        this.maxScale = options.maxScale || 4;      // screen pixels per image pixel
        this.container = container;
        this.scale = 1;
        this.originX = 0;                           // screen position of the image's top-left
        this.originY = 0;
        this.tiles = {};                            // key -> <img> on screen
        this.requested = [];                        // every tile address asked for, in order

        container.classList.add("panojs");
        this.stage = el("div", "panojs-stage", container);
        this.background = el("div", "panojs-layer", this.stage);
        this.foreground = el("div", "panojs-layer", this.stage);
        this.buildControls();
        this.bindEvents();
        this.home();
        var self = this;
        global.addEventListener("resize", function () { self.render(); });
    }

    PanoJS.prototype.tileUrl = function (layer, col, row) {
        return this.folder + pad5(layer) + "_" + pad5(col) + "_" + pad5(row) + "." + this.ext;
    };

    PanoJS.prototype.viewSize = function () {
        return { w: this.container.clientWidth, h: this.container.clientHeight };
    };

    // The scale at which the whole image fits the view; never above full resolution.
    PanoJS.prototype.fitScale = function () {
        var v = this.viewSize();
        return Math.min(v.w / this.width, v.h / this.height, 1);
    };

    PanoJS.prototype.minScale = function () {
        return this.fitScale() / 2;
    };

    // The layer whose resolution just covers the screen's at this scale.
    PanoJS.prototype.layerFor = function (scale) {
        var layer = Math.floor(Math.log(1 / scale) / Math.LN2 + 1e-9);
        return Math.max(0, Math.min(this.maxLayer, layer));
    };

    PanoJS.prototype.home = function () {
        var v = this.viewSize();
        this.scale = this.fitScale();
        this.originX = (v.w - this.width * this.scale) / 2;
        this.originY = (v.h - this.height * this.scale) / 2;
        this.render();
    };

    // Zooms to `scale`, keeping the image point under the screen point (sx, sy) in place.
    PanoJS.prototype.zoomAt = function (scale, sx, sy) {
        scale = Math.max(this.minScale(), Math.min(this.maxScale, scale));
        var ix = (sx - this.originX) / this.scale, iy = (sy - this.originY) / this.scale;
        this.scale = scale;
        this.originX = sx - ix * scale;
        this.originY = sy - iy * scale;
        this.render();
    };

    PanoJS.prototype.zoomBy = function (factor) {
        var v = this.viewSize();
        this.zoomAt(this.scale * factor, v.w / 2, v.h / 2);
    };

    // Shows image point (x, y) in the middle of the view at the given scale.
    PanoJS.prototype.centerOn = function (x, y, scale) {
        var v = this.viewSize();
        this.scale = Math.max(this.minScale(), Math.min(this.maxScale, scale === undefined ? this.scale : scale));
        this.originX = v.w / 2 - x * this.scale;
        this.originY = v.h / 2 - y * this.scale;
        this.render();
    };

    PanoJS.prototype.panBy = function (dx, dy) {
        this.originX += dx;
        this.originY += dy;
        this.render();
    };

    // Places the tiles of one layer that meet the view; returns the keys placed.
    PanoJS.prototype.placeLayer = function (layer, parent, onlyVisible) {
        var v = this.viewSize();
        var span = this.tileSize * Math.pow(2, layer);          // image pixels per tile
        var cols = Math.ceil(this.width / span), rows = Math.ceil(this.height / span);
        var c0 = 0, c1 = cols - 1, r0 = 0, r1 = rows - 1;
        if (onlyVisible) {
            c0 = Math.max(0, Math.floor(-this.originX / (span * this.scale)));
            c1 = Math.min(cols - 1, Math.floor((v.w - this.originX) / (span * this.scale)));
            r0 = Math.max(0, Math.floor(-this.originY / (span * this.scale)));
            r1 = Math.min(rows - 1, Math.floor((v.h - this.originY) / (span * this.scale)));
        }
        var placed = {};
        for (var r = r0; r <= r1; r++) {
            for (var c = c0; c <= c1; c++) {
                var key = layer + "_" + c + "_" + r;
                var img = this.tiles[key];
                if (!img) {
                    img = el("img", "panojs-tile", parent);
                    img.alt = "";
                    img.draggable = false;
                    var url = this.tileUrl(layer, c, r);
                    this.requested.push(url);
                    img.src = url;
                    this.tiles[key] = img;
                }
                // Tile edges are rounded to whole screen pixels so neighbours meet without seams.
                var x0 = this.originX + c * span * this.scale;
                var y0 = this.originY + r * span * this.scale;
                var x1 = this.originX + Math.min(this.width, (c + 1) * span) * this.scale;
                var y1 = this.originY + Math.min(this.height, (r + 1) * span) * this.scale;
                img.style.left = Math.round(x0) + "px";
                img.style.top = Math.round(y0) + "px";
                img.style.width = Math.max(1, Math.round(x1) - Math.round(x0)) + "px";
                img.style.height = Math.max(1, Math.round(y1) - Math.round(y0)) + "px";
                placed[key] = true;
            }
        }
        return placed;
    };

    PanoJS.prototype.render = function () {
        // The top layer is small: it stays underneath as a backdrop while finer tiles load.
        var keep = this.placeLayer(this.maxLayer, this.background, false);
        this.layer = this.layerFor(this.scale);
        if (this.layer !== this.maxLayer) {
            var fine = this.placeLayer(this.layer, this.foreground, true);
            for (var k in fine) keep[k] = true;
        }
        for (var key in this.tiles) {
            if (!keep[key]) {
                this.tiles[key].remove();
                delete this.tiles[key];
            }
        }
        if (this.onchange) this.onchange(this);
    };

    PanoJS.prototype.buildControls = function () {
        var self = this;
        var bar = el("div", "panojs-controls", this.container);
        function button(label, title, action) {
            var b = el("button", "panojs-button", bar);
            b.type = "button";
            b.textContent = label;
            b.title = title;
            b.addEventListener("click", function (e) { e.stopPropagation(); action(); });
        }
        button("+", "Zoom in", function () { self.zoomBy(2); });
        button("\u2212", "Zoom out", function () { self.zoomBy(0.5); });
        button("\u2302", "Whole image", function () { self.home(); });
    };

    PanoJS.prototype.bindEvents = function () {
        var self = this, stage = this.stage, drag = null;
        stage.addEventListener("wheel", function (e) {
            e.preventDefault();
            var rect = stage.getBoundingClientRect();
            var steps = e.deltaMode === 1 ? e.deltaY / 3 : e.deltaY / 100;
            self.zoomAt(self.scale * Math.pow(1.25, -steps), e.clientX - rect.left, e.clientY - rect.top);
        }, { passive: false });
        stage.addEventListener("pointerdown", function (e) {
            drag = { x: e.clientX, y: e.clientY, id: e.pointerId };
            stage.setPointerCapture(e.pointerId);
            stage.classList.add("panojs-dragging");
        });
        stage.addEventListener("pointermove", function (e) {
            if (!drag || drag.id !== e.pointerId) return;
            self.panBy(e.clientX - drag.x, e.clientY - drag.y);
            drag.x = e.clientX;
            drag.y = e.clientY;
        });
        function end(e) {
            if (!drag || drag.id !== e.pointerId) return;
            drag = null;
            stage.classList.remove("panojs-dragging");
        }
        stage.addEventListener("pointerup", end);
        stage.addEventListener("pointercancel", end);
        stage.addEventListener("dblclick", function (e) {
            var rect = stage.getBoundingClientRect();
            self.zoomAt(self.scale * 2, e.clientX - rect.left, e.clientY - rect.top);
        });
    };

    global.PanoJS = PanoJS;
})(window);

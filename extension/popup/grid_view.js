// The grid of cells to pick from. Each cell is a button named "Cell N" (N is
// its grid position plus one: left to right, top to bottom) that a click or
// Space/Enter marks and unmarks; arrow keys, Home and End move between
// cells. Pictures are shown as they are; every other cell as its drawn
// picture (lib/cells.js), all of which go into one sprite image, so even a
// 64 x 64 grid is one image and a few thousand buttons. The rows are made a
// few at a time so that the popup keeps answering while a large grid
// builds, and rows out of sight are not laid out (content-visibility).

import { DRAWN_SIZE, paintDrawnPicture } from "../lib/cells.js";

const SLICE = 128;  // cells made between two yields

function cellPixels(size) {
  if (size <= 8) return 44;
  if (size <= 16) return 28;
  return 20;
}

function nextFrame() {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

// An object url of one image holding the drawn picture of every digest cell
// at its grid place; null when every cell is a picture.
async function spriteOf(size, cells) {
  if (!cells.some((cell) => cell.digest)) return null;
  const side = size * DRAWN_SIZE;
  const canvas = new OffscreenCanvas(side, side);
  const context = canvas.getContext("2d");
  const image = context.createImageData(side, side);
  cells.forEach((cell, position) => {
    if (cell.digest) {
      paintDrawnPicture(image.data, side, (position % size) * DRAWN_SIZE, Math.floor(position / size) * DRAWN_SIZE, cell.digest);
    }
  });
  context.putImageData(image, 0, 0);
  return URL.createObjectURL(await canvas.convertToBlob({ type: "image/png" }));
}

// Shows the grid in `container`; resolves, once every cell is shown, to
// {picks(), clear(), setDisabled(bool), release()}. onChange(count) runs after
// every pick.
export async function showGrid(container, { size, cells }, { onChange = () => {} } = {}) {
  container.replaceChildren();
  container.setAttribute("aria-busy", "true");
  container.style.setProperty("--size", size);
  container.style.setProperty("--cell", `${cellPixels(size)}px`);
  const sprite = await spriteOf(size, cells);
  if (sprite) container.style.setProperty("--sprite", `url(${sprite})`);
  const picked = new Set();
  const buttons = [];

  const toggle = (button) => {
    const position = Number(button.dataset.position);
    if (picked.has(position)) picked.delete(position);
    else picked.add(position);
    button.setAttribute("aria-pressed", String(picked.has(position)));
    onChange(picked.size);
  };

  const focusCell = (position) => {
    const target = buttons[Math.max(0, Math.min(buttons.length - 1, position))];
    if (!target) return;
    for (const b of buttons) b.tabIndex = -1;
    target.tabIndex = 0;
    target.focus();
  };

  container.onclick = (event) => {
    const button = event.target.closest("button[data-position]");
    if (button && !button.disabled) toggle(button);
  };
  container.onkeydown = (event) => {
    const button = event.target.closest("button[data-position]");
    if (!button) return;
    const position = Number(button.dataset.position);
    const moves = {
      ArrowLeft: position - 1, ArrowRight: position + 1, ArrowUp: position - size, ArrowDown: position + size,
      Home: position - (position % size), End: position - (position % size) + size - 1,
    };
    if (event.key in moves) {
      event.preventDefault();
      focusCell(moves[event.key]);
    }
  };

  const step = size > 1 ? 100 / (size - 1) : 0;
  const rowsPerSlice = Math.max(1, Math.floor(SLICE / size));
  for (let firstRow = 0; firstRow < size; firstRow += rowsPerSlice) {
    const slice = document.createDocumentFragment();
    for (let row = firstRow; row < Math.min(size, firstRow + rowsPerSlice); row++) {
      const line = document.createElement("div");
      line.className = "grid-row";
      for (let column = 0; column < size; column++) {
        const position = row * size + column;
        const cell = cells[position];
        const button = document.createElement("button");
        button.type = "button";
        button.dataset.position = position;
        button.setAttribute("aria-label", `Cell ${position + 1}`);
        button.setAttribute("aria-pressed", "false");
        button.tabIndex = position === 0 ? 0 : -1;
        if (cell.picture) {
          const image = document.createElement("img");
          image.alt = "";
          image.src = cell.picture;
          button.append(image);
        } else {
          button.className = "drawn";
          button.style.backgroundPosition = `${column * step}% ${row * step}%`;
        }
        buttons.push(button);
        line.append(button);
      }
      slice.append(line);
    }
    container.append(slice);
    if (firstRow + rowsPerSlice < size) await nextFrame();
  }
  container.removeAttribute("aria-busy");

  return {
    picks: () => [...picked].sort((a, b) => a - b),
    clear() {
      picked.clear();
      for (const b of buttons) b.setAttribute("aria-pressed", "false");
      onChange(0);
    },
    setDisabled(disabled) {
      for (const b of buttons) b.disabled = disabled;
    },
    release() {
      if (sprite) URL.revokeObjectURL(sprite);
    },
  };
}

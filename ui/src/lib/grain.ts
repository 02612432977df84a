/**
 * The film grain over the window is an SVG noise filter. Painted as it is, the filter runs again for every part
 * of the window that changes, which makes a long list slow to appear. So the tile is drawn once into a bitmap
 * and the grain layer tiles that bitmap instead; it looks the same. Where the bitmap cannot be made (an engine
 * that refuses to read back a canvas with an SVG drawn into it), the layer keeps the SVG.
 */
export async function bakeGrain(root: HTMLElement = document.documentElement): Promise<void> {
  try {
    const image = getComputedStyle(document.body, "::before").backgroundImage;
    const source = /^url\("?(data:image\/svg\+xml.*?)"?\)$/s.exec(image)?.[1];
    if (!source) return;
    const tile = new Image();
    tile.src = source;
    await tile.decode();
    const scale = Math.max(1, Math.ceil(window.devicePixelRatio || 1));
    const canvas = document.createElement("canvas");
    canvas.width = tile.naturalWidth * scale;
    canvas.height = tile.naturalHeight * scale;
    const context = canvas.getContext("2d");
    if (!context || canvas.width === 0) return;
    context.drawImage(tile, 0, 0, canvas.width, canvas.height);
    const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/png"));
    if (blob) root.style.setProperty("--grain-image", `url("${URL.createObjectURL(blob)}")`);
  } catch {
    // The SVG stays: slower to paint, but the same grain.
  }
}

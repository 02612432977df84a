/**
 * The film grain over the window is an SVG noise filter (`--grain-svg` of the grain layer). Painted as it is, the
 * filter runs again for every part of the window that changes, which makes a long list slow to appear. So the
 * tile is drawn once into a bitmap and the grain layer tiles that bitmap instead; it looks the same. The page
 * calls this once its first content has painted, so that the first paint waits neither for the filter nor for the
 * composing of the layer, which is not displayed until it has its image (`--grain-layer`). Where the bitmap cannot
 * be made (an engine that refuses to read back a canvas with an SVG drawn into it), the layer takes the SVG itself.
 */
export async function bakeGrain(root: HTMLElement = document.documentElement): Promise<void> {
  const svg = getComputedStyle(document.body, "::before").getPropertyValue("--grain-svg").trim();
  if (!svg) return;
  const show = (image: string) => {
    root.style.setProperty("--grain-image", image);
    root.style.setProperty("--grain-layer", "block");
  };
  const showSvg = () => show(svg);
  const source = /^url\("?(data:image\/svg\+xml.*?)"?\)$/s.exec(svg)?.[1];
  if (!source) return showSvg();
  try {
    const tile = new Image();
    tile.src = source;
    await tile.decode();
    const scale = Math.max(1, Math.ceil(window.devicePixelRatio || 1));
    const canvas = document.createElement("canvas");
    canvas.width = tile.naturalWidth * scale;
    canvas.height = tile.naturalHeight * scale;
    const context = canvas.getContext("2d");
    if (!context || canvas.width === 0) return showSvg();
    context.drawImage(tile, 0, 0, canvas.width, canvas.height);
    const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/png"));
    if (!blob) return showSvg();
    show(`url("${URL.createObjectURL(blob)}")`);
  } catch {
    showSvg();
  }
}

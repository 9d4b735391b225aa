// Red at 0 through yellow at 50 to green at 100, in steps of ten points.
export function scoreColor(score: unknown): string {
  const value = typeof score === 'number' && !Number.isNaN(score) ? score : 0;
  const step = Math.floor(Math.min(Math.max(value, 0), 100) / 10) * 10;
  return hslToHex((step / 100) * 120, 0.8, 0.42);
}

function hslToHex(hue: number, saturation: number, lightness: number): string {
  const chroma = (1 - Math.abs(2 * lightness - 1)) * saturation;
  const sector = hue / 60;
  const second = chroma * (1 - Math.abs((sector % 2) - 1));
  const [r, g, b] =
    sector < 1 ? [chroma, second, 0]
    : sector < 2 ? [second, chroma, 0]
    : sector < 3 ? [0, chroma, second]
    : sector < 4 ? [0, second, chroma]
    : sector < 5 ? [second, 0, chroma]
    : [chroma, 0, second];
  const base = lightness - chroma / 2;
  return `#${[r, g, b].map((c) => channel(c + base)).join('')}`;
}

function channel(fraction: number): string {
  const value = Math.min(Math.max(Math.round(fraction * 255), 0), 255);
  return value.toString(16).padStart(2, '0');
}

import type { MarkerData } from './markers';
import { tooltipContent, type TooltipContent, type TooltipLine } from './tooltipLines';

export const TOOLTIP_ID = 'trade-tooltip';

const GREEN = '#22c55e';
const RED = '#ef4444';

// Every value goes in as text: names and strategies come from outside.
function line({ label, value, color }: TooltipLine): HTMLDivElement {
  const row = document.createElement('div');
  const strong = document.createElement('strong');
  strong.textContent = label;
  const span = document.createElement('span');
  span.textContent = ` ${value}`;
  if (color) span.style.color = color;
  row.append(strong, span);
  return row;
}

function heading(text: string, color: string): HTMLDivElement {
  const head = document.createElement('div');
  head.textContent = text;
  head.style.fontWeight = 'bold';
  head.style.color = color;
  return head;
}

// The box beside the pointer, edged green for a buy and red for a sell.
export function showTooltipBox(content: TooltipContent, buy: boolean, x: number, y: number): void {
  hideMarkerTooltip();
  const box = document.createElement('div');
  box.id = TOOLTIP_ID;
  Object.assign(box.style, {
    position: 'fixed',
    left: `${x + 10}px`,
    top: `${y - 10}px`,
    background: '#1f2937',
    color: '#ffffff',
    padding: '12px',
    borderRadius: '8px',
    font: '12px monospace',
    boxShadow: '0 4px 12px rgba(0,0,0,0.3)',
    zIndex: '1000',
    pointerEvents: 'none',
    border: `1px solid ${buy ? GREEN : RED}`,
    maxWidth: '350px',
  });
  box.append(heading(content.heading, content.headingColor), ...content.lines.map(line));
  if (content.alignment) {
    const section = document.createElement('div');
    section.style.borderTop = '1px solid #374151';
    section.style.marginTop = '8px';
    section.style.paddingTop = '8px';
    section.append(heading(content.alignment.heading, content.alignment.color), ...content.alignment.lines.map(line));
    box.append(section);
  }
  document.body.append(box);
}

export function showMarkerTooltip(data: MarkerData, x: number, y: number): void {
  showTooltipBox(tooltipContent(data, Date.now()), data.tradeType === 'buy', x, y);
}

export function hideMarkerTooltip(): void {
  document.getElementById(TOOLTIP_ID)?.remove();
}

// The header cells of the two trades tables; a row's steps panel spans them all.
// A closed trade shows what it sold at and why it was closed.
const COMMON_HEADERS = ['Token', 'Duration', 'Amount', 'Buy @'];
const FIGURE_HEADERS = ['Change %', 'Max %', 'P&L'];
export const OPEN_HEADERS = [...COMMON_HEADERS, 'Current', ...FIGURE_HEADERS, 'Score', 'MACD', 'Actions'];
export const CLOSED_HEADERS = [...COMMON_HEADERS, 'Sold @', ...FIGURE_HEADERS, 'Close Reason', 'Actions'];

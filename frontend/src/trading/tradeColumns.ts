// The header cells of the two trades tables; a row's steps panel spans them all.
const COMMON_HEADERS = ['Token', 'Duration', 'Amount', 'Buy @', 'Current', 'Change %', 'Max %', 'P&L'];
export const OPEN_HEADERS = [...COMMON_HEADERS, 'Score', 'MACD', 'Actions'];
export const CLOSED_HEADERS = [...COMMON_HEADERS, 'Actions'];

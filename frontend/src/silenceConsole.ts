// Only error output reaches the console of the page.
export function silenceConsole(target: Pick<Console, 'log' | 'debug' | 'info' | 'warn'> = console): void {
  const quiet = () => {};
  target.log = quiet;
  target.debug = quiet;
  target.info = quiet;
  target.warn = quiet;
}

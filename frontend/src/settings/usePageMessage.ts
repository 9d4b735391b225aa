import { useCallback, useEffect, useRef, useState } from 'react';

export type MessageType = 'success' | 'error' | 'warning' | 'info';

export interface PageMessage {
  type: MessageType;
  text: string;
}

const SHOWN_MS = 5000;

// The page's one message. Each timed message clears whatever message is shown
// 5 s later: a timer is never cancelled, so an earlier one clears a later message too.
export function usePageMessage() {
  const [message, setMessage] = useState<PageMessage | null>(null);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());

  useEffect(() => {
    const pending = timers.current;
    return () => pending.forEach(clearTimeout);
  }, []);

  const show = useCallback((type: MessageType, text: string, timed = true) => {
    setMessage({ type, text });
    if (!timed) return;
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      setMessage(null);
    }, SHOWN_MS);
    timers.current.add(timer);
  }, []);

  return { message, show };
}

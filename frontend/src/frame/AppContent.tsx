import { useCallback, useEffect, useRef, useState } from 'react';
import { Dashboard } from '../radar/Dashboard';
import { PageCard } from '../shared/PageCard';
import type { DbStats } from '../store/useQuorvel';
import {
  NAVIGATION_REQUEST,
  applyNavigationRequest,
  changeView,
  type FrameNavigation,
  type NavigationRequest,
  type ViewId,
} from './navigation';
import { Sidebar } from './Sidebar';
import { VIEW_TITLES } from './views';

export interface AppContentProps {
  activeView: ViewId;
  setActiveView(view: ViewId): void;
  selectedMint: string;
  setSelectedMint(mint: string): void;
  isInitialized: boolean;
  dbStats: DbStats;
}

export function AppContent(props: AppContentProps) {
  const { activeView, setActiveView, selectedMint, setSelectedMint, isInitialized, dbStats } = props;
  const [tradeTokenData, setTradeTokenData] = useState<unknown>(null);

  const navigation: FrameNavigation = { activeView, selectedMint, tradeTokenData };
  const current = useRef(navigation);
  current.current = navigation;

  function apply(next: FrameNavigation): void {
    setActiveView(next.activeView);
    setSelectedMint(next.selectedMint);
    setTradeTokenData(next.tradeTokenData);
  }

  // Stable, so the radar view does not redraw with every frame update.
  const selectToken = useCallback(
    (mint: string) => {
      setSelectedMint(mint);
      setActiveView('analysis');
    },
    [setActiveView, setSelectedMint],
  );

  useEffect(() => {
    const onRequest = (event: Event) => {
      const detail = (event as CustomEvent<NavigationRequest | null>).detail;
      apply(applyNavigationRequest(current.current, detail));
    };
    window.addEventListener(NAVIGATION_REQUEST, onRequest);
    return () => window.removeEventListener(NAVIGATION_REQUEST, onRequest);
  }, [setActiveView, setSelectedMint]);

  return (
    <div className="app">
      <Sidebar
        activeView={activeView}
        onChangeView={(view) => apply(changeView(current.current, view))}
        isInitialized={isInitialized}
        dbStats={dbStats}
      />
      <main className="main-content">
        <div className="view-container" key={activeView}>
          {activeView === 'dashboard' ? (
            <Dashboard onSelectToken={selectToken} />
          ) : (
            <PageCard title={VIEW_TITLES[activeView]} />
          )}
        </div>
      </main>
    </div>
  );
}

// The store's own steps around its coordinators: start-up loading, new pictures, changes to the memories in place.
#include "store/VeskStore.h"

#include "search/VeskRelatedItems.h"
#include "store/AnalysisScheduler.h"
#include "store/SearchStages.h"

bool VeskStore::startupLoadingDone() const
{
    return !m_searchStages->state().isBuilding() && !m_searchStages->state().isLoadingSentenceVectors();
}

void VeskStore::analyzeNewPicture(const VeskItem &item)
{
    warmThumbnail(item);
    m_analysis->analyzeNewPicture(item);
}


bool VeskStore::changeItemsInPlace(const std::function<void()> &change)
{
    const bool listsAll = m_searchStages->releaseSharedList();
    change();
    if (listsAll)
        m_searchStages->shareItemsAgain();
    return listsAll;
}

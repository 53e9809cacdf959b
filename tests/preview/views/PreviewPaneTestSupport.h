#pragma once
#include "preview/views/VeskPreview.h"
#include "store/StoreTestSupport.h"

#include <memory>

// A store in fresh folders and one preview pane at a time, closed before the store.
class PreviewPaneTest : public StoreTest
{
protected:
    void SetUp() override
    {
        TestEnvironment::resetFolders();
        openStore();
    }
    void TearDown() override
    {
        pane.reset();
        settleEvents();
    }
    // Shows `item` in a new pane of `size`; "Open Original" goes to `openOriginal`.
    VeskPreview &showPane(const VeskItem &item, QSize size, VeskPreview::OpenOriginal openOriginal = {})
    {
        pane = std::make_unique<VeskPreview>(*store, item, false, std::move(openOriginal));
        pane->resize(size);
        pane->show();
        settleEvents();
        return *pane;
    }

    std::unique_ptr<VeskPreview> pane;
};

#pragma once
// CResultManager hands the post store's results to the parts of the user interface that asked
// for them. The main window's handler of WM_VEXO_DBRESULT calls OnDBResult (unless the
// application is closing); it drains every waiting result, routes each by its category and code
// (and some fields of the request it carries) and deletes it. User-interface thread only; the
// receivers borrow the result and copy what they keep.

#include "store/db_result.h"
#include "store/post_store_links.h"

class CRSSDB;

class CResultManager {
public:
    static void OnDBResult(CRSSDB& store, IPostStoreLinks* links);
    // Routes one result.
    static void Route(CDBResult& result, CRSSDB& store, IPostStoreLinks* links);
    static void OnPostAddResult(CDBPostResult& result, IPostStoreLinks* links);

    // The empty id list handed where a receiver expects removed post ids and there are none.
    static const PostIdListPtr& EmptyIdList();
};

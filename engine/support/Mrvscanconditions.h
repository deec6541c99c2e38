// Scan search conditions: what restricts one search (whole filter expressions and index conditions
// against a key record buffer), gathered for the search planner, which drives an index scan by at
// most two of them and takes their comparison nodes out of the expressions for the scan.
// The expression layer connects through IMRVScanExpression; index definitions stay opaque here.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "Mrvtypes.h"
#include "Rtltypes.h"

class TMRVExprNode;  // expression node (expression layer)
class TMRVIndexDef;  // index definition (storage layer)
class TMRVIndexDefs; // the table's index definitions (storage layer)
class TMRVScanSearchCondition;
class TMRVScanSearchConditionArray;

// What the array asks of a filter expression; the expression class implements it.
class IMRVScanExpression {
public:
    virtual ~IMRVScanExpression() = default;
    // Adds (through AddCondition) an index condition for every comparison or IS [NOT] NULL node on
    // the AND spine that can use the first column of one of the indexes.
    virtual void CreateIndexScanConditions(TMRVIndexDefs *indexDefs, TMRVScanSearchConditionArray *array,
                                           Integer sessionID) = 0;
    // Fills the next index column of the condition from one node when one can serve it (true);
    // refuses once the key field count has reached the index's column count.
    virtual bool ExtendMultiFieldIndexCondition(TMRVScanSearchCondition *condition,
                                                TMRVIndexDef *indexDef) = 0;
    // Takes out of the expression every node that the conditions at first and second list for it.
    virtual void RemoveExtractedNodes(TMRVScanSearchConditionArray *array, Integer first, Integer second) = 0;
    // Puts a node back (as the root when the expression is empty, else among the root's operands).
    virtual void AddNode(TMRVExprNode *node) = 0;
};

// Either carries a whole expression (index object id -1, scNone, no key) or is an index condition.
class TMRVScanSearchCondition {
public:
    explicit TMRVScanSearchCondition(bool borrowedKeyBuffer = false);
    ~TMRVScanSearchCondition();
    TMRVScanSearchCondition(const TMRVScanSearchCondition &) = delete;
    TMRVScanSearchCondition &operator=(const TMRVScanSearchCondition &) = delete;

    // Frees an owned key buffer.
    void ClearKeyRecordBuffer();
    // A deep copy of the other's key (owned) and its settings; the lists are copied (same
    // expressions and nodes).
    void Assign(const TMRVScanSearchCondition &other);

    IMRVScanExpression *Expression = nullptr; // not owned
    TMRVSearchCondition SearchCondition = scNone;
    Byte *KeyRecordBuffer = nullptr; // owned (MemoryManager) unless BorrowedKeyBuffer
    Integer KeyRecordBufferSize = 0;
    Integer KeyFieldCount = 0;
    Integer IndexObjectID = -1;
    bool CreatedFromExpression = false;
    std::vector<IMRVScanExpression *> SourceExpressions; // not owned; parallel to ExtractedNodes
    std::vector<TMRVExprNode *> ExtractedNodes;          // not owned
    // The nodes of a bound whose range runs toward the nulls: they stay in their expressions,
    // which reject the nulls, unless the other bound of the scanned range shuts the nulls out.
    std::vector<IMRVScanExpression *> HeldSourceExpressions; // not owned; parallel to HeldNodes
    std::vector<TMRVExprNode *> HeldNodes;                   // not owned
    bool BorrowedKeyBuffer;
    bool PartialCompare = false;
};

class TMRVScanSearchConditionArray {
public:
    TMRVScanSearchConditionArray() = default;
    ~TMRVScanSearchConditionArray();
    TMRVScanSearchConditionArray(const TMRVScanSearchConditionArray &) = delete;
    TMRVScanSearchConditionArray &operator=(const TMRVScanSearchConditionArray &) = delete;

    Integer GetCount() const { return static_cast<Integer>(FItems.size()); }
    TMRVScanSearchCondition *GetItem(Integer position) const {
        return FItems[static_cast<std::size_t>(position)].get();
    }

    void AddExpression(IMRVScanExpression *expression);
    // Appends a deep copy; 10388 for a condition with neither an expression nor an index.
    void AddCondition(const TMRVScanSearchCondition &condition);
    // 10413 for a position outside the array.
    void Delete(Integer position);

    // The expressions add their index conditions, then every index condition is extended over
    // further columns of its index. findIndexDef gives the definition of an index object id (nil
    // when there is none).
    void CreateIndexScanConditionsFromExpressions(TMRVIndexDefs *indexDefs, Integer sessionID,
                                                  const std::function<TMRVIndexDef *(Integer)> &findIndexDef);
    void TryToExtendMultiFieldIndexCondition(Integer position, TMRVIndexDef *indexDef,
                                             const std::vector<IMRVScanExpression *> &expressions);
    // Deletes the conditions made from expressions that are not chosen; first and second follow.
    void RemoveUnusedConditionsCreatedFromExpressions(Integer &first, Integer &second);
    void ExtractChosenConditionsFromExpressions(Integer first, Integer second);
    void ReturnExtractedConditionsToExpressions(Integer first, Integer second);

private:
    std::vector<std::unique_ptr<TMRVScanSearchCondition>> FItems;
};

/*
 * Resolves a field once to its database description, index and byte offset, so Text can read its
 * value straight from any record image; detached, undescribed, 'g' and 'k' fields keep db_ null.
 */
#include "GenModules/QorCliStl/RecStoreTabImage.h"

#include "GenModules/QorCliStl/DbDesc.h"
#include "GenModules/QorCliStl/RecTable.h"

ImageField::ImageField(RecTable& table, const std::string& name) : field_(&table.GetFld(name)) {
    if (field_->IsDetached() || !field_->GetDbDesc())
        return;
    const char type = field_->GetDescriptor().type;
    if (type == 'g' || type == 'k')
        return;
    db_ = field_->GetDbDesc();
    fieldId_ = field_->GetIndex();
    offset_ = db_->GetFieldOffset(field_->GetTableName(), field_->GetName());
}

std::string ImageField::Text(const char* image) const {
    if (!db_)
        return field_->IsDetached() ? field_->GetString() : std::string();
    std::string text;
    // DbDesc converts the bytes at offset_ using fieldId_.
    db_->FieldToText(image + offset_, text, fieldId_);
    return text;
}
